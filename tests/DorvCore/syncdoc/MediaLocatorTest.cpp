/*
 * Tests MediaLocator, which finds a local copy of a file the master refers to and picks a free
 * target path for a new copy. locate tries, in order, the content key in the shared FileIndex, a
 * remembered path, the master's own path when it lies inside a search folder, and then the file
 * name in each folder. It compares sizes through a stat callback whenever the master's size is
 * known. The fixture lays out a temporary tree and records one key before each test. targetPath is
 * checked for name cleaning, numbering, long names and the fallback used when every number is
 * taken.
 */
#include "DorvCore/syncdoc/MediaLocator.h"

#include "core/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

using namespace dorv;
namespace fs = std::filesystem;

namespace {

// Builds the master's reference to a file; it carries no key unless one is given.
SyncFileRef ref(const std::string &path, const std::string &name, std::int64_t size,
                std::optional<std::string> key = std::nullopt) {
    SyncFileRef file;
    file.path = path;
    file.name = name;
    file.size = size;
    file.key = std::move(key);
    return file;
}

// Search folders and copies laid out once per test:
//   first/clip.mov (100 bytes), first/a/b/c/deep3.mov, first/a/b/c/d/deep4.mov
//   second/clip.mov (100 bytes), second/.hidden/secret.mov
//   kept/renamed.mov (key in the index), remembered.mov (70 bytes)
class MediaLocatorTest : public ::testing::Test {
protected:
    test::TempDir dir;
    // The locator holds this same index, so entries added by SetUp or by a test are visible to
    // locate.
    std::shared_ptr<FileIndex> index = std::make_shared<FileIndex>();
    MediaLocator locator{index};

    // Writes a file of size bytes of 'x' under the temporary directory and returns its path. Sizes
    // differ per file so that a size mismatch can be provoked on purpose.
    std::string put(const std::string &name, std::size_t size) {
        return dir.write(name, std::string(size, 'x')).string();
    }
    // Only forms the path under the temporary directory; nothing is created.
    std::string folder(const std::string &name) const { return dir.file(name).string(); }

    void SetUp() override {
        put("first/clip.mov", 100);
        put("first/a/b/c/deep3.mov", 33);
        put("first/a/b/c/d/deep4.mov", 44);
        put("second/clip.mov", 100);
        put("second/.hidden/secret.mov", 55);
        std::string kept = put("kept/renamed.mov", 10);
        // The key is recorded with the file's real size and time, so keyOf keeps matching it until
        // the file is rewritten.
        auto status = MediaLocator::defaultStat(kept);
        ASSERT_TRUE(status);
        index->add(kept, "q1-kept", status->size, status->modified);
        put("remembered.mov", 70);
    }
};

TEST_F(MediaLocatorTest, LocateTriesKeyRememberedMasterPathThenFolders) {
    std::vector<std::string> folders{folder("first"), folder("second")};
    // The rows follow the lookup order. A known key wins over any name or size, and an unknown key
    // falls through. A remembered path is used only when its size matches or the master's size is
    // 0. The master's path counts only inside a folder and with the right size. Folders are then
    // searched in the order given, at most three directory levels deep, hidden ones included.
    struct Case {
        const char *what;
        SyncFileRef ref;
        std::optional<std::string> remembered;
        std::optional<std::string> expected;
    } cases[] = {
        {"by key, whatever the name",
         ref("C:\\x\\other.mov", "other.mov", 999, "q1-kept"),
         {},
         folder("kept/renamed.mov")},
        {"unknown key falls through to the name",
         ref("C:\\x\\clip.mov", "clip.mov", 100, "q1-none"),
         {},
         folder("first/clip.mov")},
        {"remembered with the size", ref("C:\\x\\r.mov", "r.mov", 70), folder("remembered.mov"),
         folder("remembered.mov")},
        {"remembered of another size is passed over", ref("C:\\x\\r.mov", "r.mov", 71), folder("remembered.mov"), {}},
        {"remembered taken when the size is unknown", ref("C:\\x\\r.mov", "r.mov", 0), folder("remembered.mov"),
         folder("remembered.mov")},
        {"the master's own absolute path inside a folder",
         ref(folder("first/a/b/c/deep3.mov"), "nothere.mov", 33),
         {},
         folder("first/a/b/c/deep3.mov")},
        {"the master's path of another size", ref(folder("first/a/b/c/deep3.mov"), "nothere.mov", 34), {}, {}},
        // The master must not learn what else this disk holds, nor have it served back later.
        {"the master's path outside the folders", ref(folder("remembered.mov"), "nothere.mov", 70), {}, {}},
        {"the master's path out of a folder through ..",
         ref(folder("first") + "/../remembered.mov", "nothere.mov", 70),
         {},
         {}},
        {"the master's path naming a folder itself", ref(folder("first"), "nothere.mov", 0), {}, {}},
        {"a Windows path never matches as a path", ref("C:\\x\\clip.mov", "nothere.mov", 100), {}, {}},
        {"the first folder wins", ref("/elsewhere/clip.mov", "clip.mov", 100), {}, folder("first/clip.mov")},
        {"the size must match in the folders", ref("/elsewhere/clip.mov", "clip.mov", 101), {}, {}},
        {"three levels below", ref("/x/deep3.mov", "deep3.mov", 33), {}, folder("first/a/b/c/deep3.mov")},
        {"not four levels below", ref("/x/deep4.mov", "deep4.mov", 44), {}, {}},
        {"hidden folders are searched",
         ref("/x/secret.mov", "secret.mov", 55),
         {},
         folder("second/.hidden/secret.mov")},
        {"a name with a separator finds nothing", ref("/x/c/clip.mov", "a/../clip.mov", 100), {}, {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(locator.locate(c.ref, c.remembered, folders), c.expected) << c.what;
}

TEST_F(MediaLocatorTest, LinksInsideAFolderBindOnlyWhatStaysInsideIt) {
    put("outside/away.mov", 66);
    // escape leads from first to a folder outside it, and inner leads to a folder that is still
    // inside first. chosen is a search folder that is itself a link to the outside folder.
    fs::create_symlink(dir.file("outside"), dir.file("first/escape"));
    fs::create_symlink(dir.file("first/a/b"), dir.file("first/inner"));
    fs::create_symlink(dir.file("outside"), dir.file("chosen"));
    const std::vector<std::string> folders{folder("first")};
    struct Case {
        const char *what;
        SyncFileRef ref;
        std::vector<std::string> folders;
        std::optional<std::string> expected;
    } cases[] = {
        {"the master's path through a link out of the folder",
         ref(folder("first/escape/away.mov"), "x.mov", 66),
         folders,
         {}},
        {"a name found only through a link out of the folder", ref("/x/away.mov", "away.mov", 66), folders, {}},
        {"the master's path through a link that stays inside", ref(folder("first/inner/c/deep3.mov"), "x.mov", 33),
         folders, folder("first/inner/c/deep3.mov")},
        // The folder the operator named may itself be a link: what lies below it is inside.
        {"a folder that is itself a link",
         ref("/x/away.mov", "away.mov", 66),
         {folder("chosen")},
         folder("chosen/away.mov")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(locator.locate(c.ref, {}, c.folders), c.expected) << c.what;
}

TEST_F(MediaLocatorTest, LocateSkipsAKeyWhoseFileChangedAndFoldersThatAreMissing) {
    std::string kept = folder("kept/renamed.mov");
    // Rewriting the file with 11 bytes makes the recorded size of 10 stale, so the key no longer
    // finds it.
    put("kept/renamed.mov", 11); // the remembered size no longer holds
    SyncFileRef renamed = ref("/m/renamed.mov", "renamed.mov", 11, "q1-kept");
    // A missing folder and a path that is a file rather than a folder are passed over, so nothing
    // is found here. With kept listed, the name and the new size match.
    EXPECT_EQ(locator.locate(renamed, {}, {folder("missing"), folder("remembered.mov")}), std::nullopt);
    EXPECT_EQ(locator.locate(renamed, {}, {folder("missing"), folder("kept")}), kept);
}

TEST_F(MediaLocatorTest, LocateUsesTheGivenStatus) {
    // A status callback that knows one virtual file: the locator asks it, not the disk.
    MediaLocator virtualDisk(index, [](const std::string &path) -> std::optional<FileStatus> {
        if (path == "/Volumes/Show/intro.mov")
            return FileStatus{5, 0};
        return std::nullopt;
    });
    // A trailing slash on the folder is accepted, and the callback alone decides that the file
    // exists.
    EXPECT_EQ(virtualDisk.locate(ref("/Volumes/Show/intro.mov", "intro.mov", 5), {}, {"/Volumes/Show/"}),
              "/Volumes/Show/intro.mov");
    EXPECT_EQ(virtualDisk.locate(ref("/Volumes/Show/intro.mov", "intro.mov", 6), {}, {"/Volumes/Show"}), std::nullopt);
    // "/Volumes/Sho" is a string prefix of the path but not its parent folder, so the path does
    // not count as inside it.
    EXPECT_EQ(virtualDisk.locate(ref("/Volumes/Show/intro.mov", "intro.mov", 5), {}, {"/Volumes/Sho"}), std::nullopt);
}

TEST_F(MediaLocatorTest, DefaultStatSeesOnlyRegularFiles) {
    std::string file = folder("remembered.mov");
    fs::create_symlink(file, dir.file("link.mov"));
    auto status = MediaLocator::defaultStat(file);
    ASSERT_TRUE(status);
    EXPECT_EQ(status->size, 70);
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    // modified is seconds since the epoch with the nanoseconds added as a fraction, matching
    // st_mtim.
    EXPECT_DOUBLE_EQ(status->modified, double(info.st_mtim.tv_sec) + double(info.st_mtim.tv_nsec) / 1e9);
    // A directory, a symbolic link (even one pointing to a regular file), a missing file and the
    // empty path all give no status.
    for (const auto &path : {folder("first"), folder("link.mov"), folder("missing.mov"), std::string("")})
        EXPECT_EQ(MediaLocator::defaultStat(path), std::nullopt) << path;
}

TEST_F(MediaLocatorTest, TargetPathTakesTheSafeNameThenTheNextFreeNumber) {
    std::string media = folder("media");
    fs::create_directories(media);
    put("media/intro.mov", 10);
    put("media/intro (2).mov", 10);
    put("media/README", 10);
    std::string same = put("media/same.mov", 20);
    // A dangling link; the table below shows that its name still counts as taken.
    fs::create_symlink("/nonexistent", dir.file("media/dangling.mov"));
    auto status = MediaLocator::defaultStat(same);
    index->add(same, "q1-same", status->size, status->modified);

    // An existing file is reused only when the index maps it to the expected key; equal size alone
    // is never enough. Otherwise " (n)" goes before the extension, using the first free n starting
    // at 2. The name is made safe first: ":" and the separators of "../" become "_", and ".."
    // becomes the default name.
    struct Case {
        std::string name;
        std::int64_t size;
        std::optional<std::string> key;
        std::string expected;
    } cases[] = {
        {"intro.mov", 99, {}, "intro (3).mov"},
        {"intro.mov", 10, {}, "intro (3).mov"}, // same size but unknown content: never overwritten
        {"README", 5, {}, "README (2)"},
        {"a:b.mov", 5, {}, "a_b.mov"},
        {"new.mov", 5, {}, "new.mov"},
        {"same.mov", 20, "q1-same", "same.mov"}, // the index knows it holds the expected content
        {"same.mov", 20, "q1-other", "same (2).mov"},
        {"dangling.mov", 5, {}, "dangling (2).mov"}, // a link counts as taken
        {"../../escape.mov", 5, {}, ".._.._escape.mov"},
        {"..", 5, {}, "Projeto"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(MediaLocator::targetPath(media, c.name, c.size, c.key, index.get()), media + "/" + c.expected)
            << c.name;
}

TEST_F(MediaLocatorTest, TargetPathFitsLongNamesIntoTheFileSystem) {
    std::string media = folder("media");
    fs::create_directories(media);
    std::string kana;
    for (int i = 0; i < 100; ++i)
        kana += "\u3042"; // three bytes each: 304 bytes with the extension, too long for one name here
    std::string path = MediaLocator::targetPath(media, kana + ".mov", 5);
    std::string name = fs::path(path).filename().string();
    EXPECT_TRUE(name.ends_with(".mov")) << name;
    EXPECT_TRUE(kana.starts_with(name.substr(0, name.size() - 4))) << name;
    // 207 is 255 minus 9 for ".dorvpart" and 39 for " (" plus a 36-character number or identifier
    // plus ")".
    EXPECT_LE(name.size(), 255u - 9u - 39u);
    // The longest name it can take still leaves room for the partial copy's suffix.
    std::string longest = name.substr(0, name.size() - 4) + " (" + std::string(36, 'f') + ").mov.dorvpart";
    EXPECT_NO_THROW(dir.write("media/" + longest, "x"));
    // A short name is not touched.
    EXPECT_EQ(MediaLocator::targetPath(media, "\u3042.mov", 5), media + "/\u3042.mov");
}

TEST_F(MediaLocatorTest, TargetPathFallsBackToAnIdentifierWhenEveryNumberIsTaken) {
    std::string media = folder("media");
    put("media/full.mov", 1);
    for (int i = 2; i <= 999; ++i)
        put("media/full (" + std::to_string(i) + ").mov", 1);
    // With full.mov and full (2) up to full (999) all present, the parentheses fall back to a
    // 36-character identifier.
    std::string path = MediaLocator::targetPath(media, "full.mov", 2);
    std::string name = fs::path(path).filename().string();
    ASSERT_EQ(name.size(), std::string("full (").size() + 36 + std::string(").mov").size()) << name;
    EXPECT_TRUE(name.starts_with("full (") && name.ends_with(").mov")) << name;
    // targetPath only chooses the path and leaves the file uncreated.
    EXPECT_FALSE(fs::exists(path));
}

} // namespace
