// Names and paths from the partner turned into places on this computer's disk, against a scratch media
// folder that holds a few files, a folder whose name begins with the media folder's, and a file outside:
// - a safe name is never empty, ".", "..", and holds no separator, control character or invalid UTF-8;
// - the target path of a copy is one free entry of the media folder whose partial file can be created,
//   and a second copy of the same name never takes the first one's place unless the index knows it holds
//   the same content;
// - a master's path taken to be inside the folder is, and a located copy lies inside the folder.
#include "DorvCore/model/PathUtil.h"
#include "DorvCore/syncdoc/FileIndex.h"
#include "DorvCore/syncdoc/MediaLocator.h"
#include "DorvCore/syncdoc/PortablePath.h"
#include "DorvCore/wire/Utf8Scan.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

using namespace dorv;
namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail(const char *what, const std::string &text) {
    std::fprintf(stderr, "SyncSafeNameFuzz: %s: \"%s\"\n", what, text.c_str());
    std::abort();
}

struct Scratch {
    std::string root;
    std::string folder;
    std::string empty; // a media folder with nothing in it

    Scratch() {
        char pattern[] = "/tmp/dorv-name-fuzz-XXXXXX";
        if (!::mkdtemp(pattern))
            fail("no scratch folder", pattern);
        root = pattern;
        folder = root + "/Sincronizado";
        empty = root + "/Vazio";
        fs::create_directories(empty);
        for (const std::string &path : {folder + "/clip.mov", folder + "/sub/inner.mov", root + "/fora/clip.mov",
                                        root + "/Sincronizado-2/clip.mov"}) {
            fs::create_directories(fs::path(path).parent_path());
            std::ofstream(path) << "12345";
        }
    }
    ~Scratch() {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
};

const Scratch &scratch() {
    static const Scratch instance;
    return instance;
}

void checkSafe(const std::string &safe, const std::string &from) {
    if (safe.empty() || safe == "." || safe == ".." || !Utf8Scan::isValid(safe))
        fail("a safe name names no single entry", from);
    for (unsigned char c : safe)
        if (c < 0x20 || c == '/' || c == '\\')
            fail("a safe name holds a separator or control character", from);
}

bool exists(const std::string &path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

// The entry of the media folder that `path` names, or a failure.
std::string entryOf(const std::string &path, const std::string &name) {
    const std::string &folder = scratch().folder;
    if (!path.starts_with(folder + "/"))
        fail("a target path outside the media folder", name);
    const std::string entry = path.substr(folder.size() + 1);
    checkSafe(entry, name);
    // Room for the partial file's suffix.
    if (entry.size() + 9 > NAME_MAX)
        fail("a target name too long for its partial file", name);
    return entry;
}

void createPartial(const std::string &path, const std::string &name) {
    const int fd = ::open((path + ".dorvpart").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        fail("the partial file of a target path cannot be created", name);
    ::close(fd);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const Scratch &place = scratch();
    FuzzedDataProvider input(data, size);
    const int max = input.ConsumeIntegralInRange(-1, 130);
    const bool secondCopy = input.ConsumeBool();
    const std::string name = input.ConsumeRemainingBytesAsString();

    checkSafe(PortablePath::safeName(name, max), name);

    // Where a copy of the partner's file goes, beside the files already there.
    const std::string first = MediaLocator::targetPath(place.folder, name, 5);
    entryOf(first, name);
    if (exists(first))
        fail("a target path names an entry already there", name);
    if (secondCopy) {
        // In a folder of its own, the first copy takes the name itself.
        const std::string own = MediaLocator::targetPath(place.empty, name, 5);
        createPartial(own, name);
        fs::rename(own + ".dorvpart", own);
        FileIndex index;
        const std::string second = MediaLocator::targetPath(place.empty, name, 5, std::string("q1-a"), &index);
        if (second == own || exists(second) || !second.starts_with(place.empty + "/"))
            fail("a second copy takes a place already taken", name);
        createPartial(second, name);
        ::unlink((second + ".dorvpart").c_str());
        struct stat info {};
        ::lstat(own.c_str(), &info);
        index.add(own, "q1-a", 0, double(info.st_mtim.tv_sec) + double(info.st_mtim.tv_nsec) / 1e9);
        if (MediaLocator::targetPath(place.empty, name, 0, std::string("q1-a"), &index) != own)
            fail("a copy of the same content does not replace its own file", name);
        if (MediaLocator::targetPath(place.empty, name, 0, std::string("q1-b"), &index) == own)
            fail("a copy of other content replaces a file", name);
        ::unlink(own.c_str());
    } else {
        createPartial(first, name);
        ::unlink((first + ".dorvpart").c_str());
    }

    // The master's own path, taken as it comes and below the media folder.
    for (const std::string &path : {name, place.folder + "/" + name}) {
        if (MediaLocator::insideAny(path, {place.folder}) &&
            !PathUtil::standardize(path).starts_with(place.folder + "/"))
            fail("a path outside the folder is taken to be inside", path);
        SyncFileRef ref;
        ref.path = path;
        ref.name = name;
        ref.size = 5;
        if (const auto found = MediaLocator(nullptr).locate(ref, std::nullopt, {place.folder})) {
            std::error_code error;
            const std::string real = fs::canonical(*found, error).string();
            if (error || !real.starts_with(place.folder + "/"))
                fail("a copy is located outside the folder", path);
        }
    }
    return 0;
}
