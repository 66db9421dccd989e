/*
 * Checks the pieces ProjectSerializer uses for paths and single items: the test for Windows
 * absolute paths, the project folder taken from a project path, and the order resolvePath tries
 * candidates in. It also checks writing one item's keys, reading each field leniently, and
 * carrying layer sources in "relative|absolute" form. Existence is simulated with a fixed set of
 * paths, so resolution depends only on what each case lists. Items are written into a JSON tree
 * through JsonWriter and read back with readItem, so round trips run entirely in memory.
 */
#include "DorvCore/projectfile/ProjectSerializer.h"

#include "DorvCore/json/DotNetJson.h"
#include "DorvCore/model/MediaItem.h"
#include "DorvCore/model/PathUtil.h"

#include <gtest/gtest.h>

#include <set>

using namespace dorv;

namespace {

// An existence check that knows only the given paths.
ProjectSerializer::FileExists existing(std::set<std::string> paths) {
    // Only exact string matches count, so a path written another way is reported as missing.
    return [paths = std::move(paths)](const std::string &path) { return paths.count(path) > 0; };
}

TEST(ProjectSerializerPaths, WindowsAbsolutePathsAreDriveLettersAndShares) {
    struct Case {
        const char *path;
        bool windows;
    };
    const Case cases[] = {
        {"C:\\Eventos\\a.mp4", true},
        {"d:/x.mov", true},
        {"\xC3\xA9:\\x", true}, // any letter, not only A to Z
        {"\\\\server\\share\\x", true},
        {"C:", true},
        {"1:\\x", false},
        {"/Users/a/x.mov", false},
        {"Media\\x.mov", false},
        {"C", false},
        {"", false},
        {"\\x", false},
        {"ab:\\x", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ProjectSerializer::isWindowsAbsolute(c.path), c.windows) << c.path;
}

TEST(ProjectSerializerPaths, ProjectFolderIsTheStandardisedParent) {
    EXPECT_EQ(ProjectSerializer::projectFolder(std::nullopt), std::nullopt);
    // The parent folder is standardised, so the ".." step is resolved away.
    EXPECT_EQ(ProjectSerializer::projectFolder("/Users/a/Shows/P/../P/show.dorv"), "/Users/a/Shows/P");
    // A leading "~" is taken as the home folder.
    EXPECT_EQ(ProjectSerializer::projectFolder("~/show.dorv"), PathUtil::standardize(PathUtil::homeFolder()));
}

TEST(ProjectSerializerPaths, ResolvePathTriesRelativeThenAbsoluteThenTheFileNameBesideTheProject) {
    const std::string folder = "/Volumes/D/P";
    struct Case {
        const char *what;
        std::optional<std::string> folder;
        std::string absolute;
        std::optional<std::string> relative;
        std::set<std::string> files;
        std::string expected;
    };
    // Order tried: the relative path joined to the project folder, with backslashes made slashes,
    // then the absolute path, then the file name beside the project. If none exists the stored
    // absolute path is returned unchanged.
    const Case cases[] = {
        {"moved project",
         folder,
         "/Users/a/Shows/P/Media/x.mov",
         "Media/x.mov",
         {"/Volumes/D/P/Media/x.mov"},
         "/Volumes/D/P/Media/x.mov"},
        {"relative wins over absolute",
         folder,
         "/old/x.mov",
         "Media/x.mov",
         {"/old/x.mov", "/Volumes/D/P/Media/x.mov"},
         "/Volumes/D/P/Media/x.mov"},
        {"climbing relative",
         folder,
         "/a/Clips/x.mov",
         "../Clips/x.mov",
         {"/Volumes/D/Clips/x.mov"},
         "/Volumes/D/Clips/x.mov"},
        {"backslashes in relative",
         folder,
         "C:\\P\\Media\\x.mov",
         "Media\\x.mov",
         {"/Volumes/D/P/Media/x.mov"},
         "/Volumes/D/P/Media/x.mov"},
        {"absolute relative text", folder, "/gone/x.mov", "/elsewhere/x.mov", {"/elsewhere/x.mov"}, "/elsewhere/x.mov"},
        {"windows relative ignored", folder, "/gone/x.mov", "D:\\x.mov", {"/Volumes/D/P/D:/x.mov"}, "/gone/x.mov"},
        {"absolute exists", folder, "/Users/a/x.mov", std::nullopt, {"/Users/a/x.mov"}, "/Users/a/x.mov"},
        {"windows path beside the project",
         folder,
         "C:\\Eventos\\abertura.mp4",
         std::nullopt,
         {"/Volumes/D/P/abertura.mp4"},
         "/Volumes/D/P/abertura.mp4"},
        {"windows path nowhere", folder, "C:\\Eventos\\abertura.mp4", std::nullopt, {}, "C:\\Eventos\\abertura.mp4"},
        {"nothing exists", folder, "/Users/a/x.mov", "x.mov", {}, "/Users/a/x.mov"},
        {"no folder: relative ignored", std::nullopt, "/Users/a/x.mov", "x.mov", {"x.mov"}, "/Users/a/x.mov"},
        // A path without a file name must not resolve to the project folder itself.
        {"empty path", folder, "", std::nullopt, {"/Volumes/D/P"}, ""},
        {"root path", folder, "/", std::nullopt, {"/Volumes/D/P", "/"}, "/"},
        {"drive root", folder, "C:\\", std::nullopt, {"/Volumes/D/P"}, "C:\\"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ProjectSerializer::resolvePath(c.folder, c.absolute, c.relative, existing(c.files)), c.expected)
            << c.what;
}

std::shared_ptr<MediaItem> itemFrom(std::string_view json, const std::optional<std::string> &folder = std::nullopt,
                                    std::set<std::string> files = {}, ProjectSerializer::ReadReport *report = nullptr) {
    // Reads one item object straight from JSON, with an optional folder and the set of paths that
    // count as existing.
    return ProjectSerializer::readItem(DotNetJson::parse(json), folder, existing(std::move(files)), report);
}

Json writtenItem(const MediaItem &item, const std::optional<std::string> &folder) {
    Json root;
    JsonWriter out(root, true);
    ProjectSerializer::writeItem(out, item, folder);
    return root;
}

std::shared_ptr<CompositeLayer> layer(LayerSourceKind kind, std::string source) {
    return std::make_shared<CompositeLayer>([&](LayerData &data) {
        data.kind = kind;
        data.source = std::move(source);
    });
}

TEST(ProjectSerializerItems, AFileItemIsWrittenWithEveryKeyInOrder) {
    MediaItem item;
    item.id = *Uuid::parse("0A1B2C3D-4E5F-6789-ABCD-EF0123456789");
    item.path = "/Users/a/Shows/P/Media/x.mov";
    item.name = "Abertura";
    item.duration = 90.5;
    item.sizeBytes = 5000000000;
    item.width = 1920;
    item.height = 1080;
    item.fps = 29.97;
    item.codec = "h264";
    item.loop = true;
    item.inPoint = 1.5;
    item.fadeInMs = 500;
    item.nextTransition = TransitionKind::fade;
    item.nextAfterSeconds = 3;
    item.layers.push_back(layer(LayerSourceKind::file, "/x.mov")); // not written for a file item
    // Keys come in a fixed order. The identifier is lowercase without braces, the kind is
    // capitalised, times are in TimeSpan form even when zero, and absent values such as NextId and
    // geometry are omitted.
    EXPECT_EQ(DotNetJson::write(writtenItem(item, "/Users/a/Shows/P"), false),
              R"({"Id":"0a1b2c3d-4e5f-6789-abcd-ef0123456789","Kind":"File","Path":"/Users/a/Shows/P/Media/x.mov",)"
              R"("RelativePath":"Media/x.mov","Name":"Abertura","Duration":"00:01:30.5000000","SizeBytes":5000000000,)"
              R"("Width":1920,"Height":1080,"Fps":29.97,"Codec":"h264","Loop":true,"InPoint":"00:00:01.5000000",)"
              R"("OutPoint":"00:00:00","FadeInMs":500,"FadeOutMs":0,"Collapsed":false,"NextTransition":"Fade",)"
              R"("NextAfterSeconds":3})");
}

TEST(ProjectSerializerItems, FieldsAreReadTolerantlyWithTheirOwnReaders) {
    auto item =
        itemFrom(R"({"Id":" {0A1B2C3D-4E5F-6789-ABCD-EF0123456789} ","Kind":"COMPOSITE","Path":"composite:1",)"
                 R"("Duration":12.5,"InPoint":"00:01:30","OutPoint":"1.00:00:00","SizeBytes":"5","Width":"1920",)"
                 R"("Height":1080.9,"Fps":"29.97","Loop":"true","Collapsed":true,"FadeInMs":"+250",)"
                 R"("NextId":"{1A1B2C3D-4E5F-6789-ABCD-EF0123456789}","NextTransition":1,"Unknown":[1]})");
    EXPECT_EQ(item->id.toString(), "0a1b2c3d-4e5f-6789-abcd-ef0123456789");
    EXPECT_EQ(item->kind, MediaKind::composite);
    // Duration given as a bare number reads as 0, while InPoint and OutPoint read as time text,
    // where "1.00:00:00" means one day, 86400 s.
    EXPECT_EQ(item->duration, 0);
    EXPECT_EQ(item->inPoint, 90);
    EXPECT_EQ(item->outPoint, 86400);
    EXPECT_EQ(item->sizeBytes, 0); // no text form for the 64-bit size
    EXPECT_EQ(item->width, 1920);
    // Height 1080.9 truncates to 1080, and the width given as text is accepted.
    EXPECT_EQ(item->height, 1080);
    EXPECT_EQ(item->fps, 29.97);
    // Loop given as the text "true" is not read as true, while a JSON boolean for Collapsed is,
    // and "+250" reads as 250.
    EXPECT_FALSE(item->loop);
    EXPECT_TRUE(item->collapsed);
    EXPECT_EQ(item->fadeInMs, 250);
    EXPECT_EQ(item->nextId->toString(), "1a1b2c3d-4e5f-6789-abcd-ef0123456789");
    EXPECT_EQ(item->nextTransition, TransitionKind::fade);
    EXPECT_TRUE(item->layers.empty());
    EXPECT_FALSE(item->geometry);
    EXPECT_FALSE(item->thumbnailPath);

    struct KindCase {
        const char *json;
        MediaKind kind;
    };
    // The kind is matched case-insensitively by name, or by number as a number or as text. Unknown
    // names and numbers fall back to file.
    for (auto c : {KindCase{"\"composite\"", MediaKind::composite}, KindCase{"4", MediaKind::composite},
                   KindCase{"\"4\"", MediaKind::composite}, KindCase{"\"Video\"", MediaKind::file},
                   KindCase{"9", MediaKind::file}, KindCase{"\"ndi\"", MediaKind::ndi}})
        EXPECT_EQ(itemFrom(std::string(R"({"Kind":)") + c.json + "}")->kind, c.kind) << c.json;
    // Non-finite rates are refused like unreadable ones.
    EXPECT_EQ(itemFrom(R"({"Fps":"NaN"})")->fps, 0);
}

TEST(ProjectSerializerItems, MissingIdsAreNewEachTime) {
    // Each item without an Id gets a new random one, and JSON that is no object throws
    // JsonDecodeError.
    EXPECT_NE(itemFrom("{}")->id, itemFrom("{}")->id);
    EXPECT_THROW(itemFrom("[]"), JsonDecodeError);
}

TEST(ProjectSerializerItems, ABlankNameIsTakenFromTheFileName) {
    struct Case {
        const char *json; // name and path as JSON texts
        const char *expected;
    };
    const Case cases[] = {
        {R"("Name":"  ","Path":"/Videos/Show.final.mov")", "Show.final"},
        {R"("Name":"","Path":"C:\\Shows\\Abertura.mov")", "Abertura"},
        {R"("Name":"\t\u2003","Path":"/Videos/clip")", "clip"},
        {R"("Path":"/Videos/a.mov")", "a"},
        {R"("Name":"\n","Path":"/Videos/a.mov")", "\n"}, // a line break is content
        {R"("Name":" Intro ","Path":"/Videos/a.mov")", " Intro "},
    };
    for (const auto &c : cases)
        EXPECT_EQ(itemFrom(std::string("{") + c.json + "}")->name, c.expected) << c.json;
}

TEST(ProjectSerializerItems, FileBackedPathsTravelWithTheProjectFolder) {
    MediaItem item;
    item.path = "/Users/a/Shows/P/Media/x.mov";
    Json written = writtenItem(item, "/Users/a/Shows/P");
    EXPECT_EQ(written["RelativePath"], "Media/x.mov");
    auto moved = ProjectSerializer::readItem(written, "/Volumes/D/P", existing({"/Volumes/D/P/Media/x.mov"}));
    EXPECT_EQ(moved->path, "/Volumes/D/P/Media/x.mov");

    item.path = "/Users/a/Clips/x.mov";
    // A file outside the project folder is written with a relative path that climbs out of it, and
    // without a folder no RelativePath key is written.
    EXPECT_EQ(writtenItem(item, "/Users/a/Shows/P")["RelativePath"], "../../Clips/x.mov");
    EXPECT_FALSE(writtenItem(item, std::nullopt).contains("RelativePath"));

    // Inputs that are not files keep their stored path, whatever exists.
    for (const char *kind : {"Capture", "Ndi", "Composite"}) {
        // Even with a RelativePath that exists beside the project, inputs that are not files keep
        // the stored Path.
        auto read = itemFrom(std::string(R"({"Kind":")") + kind + R"(","Path":"x.mov","RelativePath":"x.mov"})", "/P",
                             {"/P/x.mov"});
        EXPECT_EQ(read->path, "x.mov") << kind;
    }
    MediaItem capture;
    capture.kind = MediaKind::capture;
    capture.path = "/dev/video0";
    EXPECT_FALSE(writtenItem(capture, "/dev").contains("RelativePath"));
}

TEST(ProjectSerializerItems, LayerSourcesCarryTheirRelativePathAndAreResolvedOnReading) {
    MediaItem composite;
    composite.kind = MediaKind::composite;
    composite.layers = {layer(LayerSourceKind::image, "/Users/show/Projeto/Media/logo.png"),
                        layer(LayerSourceKind::color, "#FF000000"), layer(LayerSourceKind::audio, "relative.wav")};
    Json written = writtenItem(composite, "/Users/show/Projeto");
    ASSERT_EQ(written["Layers"].size(), 3u);
    // Only sources that start with "/" and are image, file or similar media gain the
    // "relative|absolute" form. A colour stays as written and a relative text gets no relative
    // part.
    EXPECT_EQ(written["Layers"][0]["Source"], "Media/logo.png|/Users/show/Projeto/Media/logo.png");
    EXPECT_EQ(written["Layers"][1]["Source"], "#FF000000");
    EXPECT_EQ(written["Layers"][2]["Source"], "relative.wav"); // no relative form without a leading "/"
    EXPECT_EQ(composite.layers[0]->get(&LayerData::source), "/Users/show/Projeto/Media/logo.png");
    EXPECT_EQ(writtenItem(composite, std::nullopt)["Layers"][0]["Source"], "/Users/show/Projeto/Media/logo.png");

    auto moved =
        ProjectSerializer::readItem(written, "/media/D/Projeto", existing({"/media/D/Projeto/Media/logo.png"}));
    ASSERT_EQ(moved->layers.size(), 3u);
    EXPECT_EQ(moved->layers[0]->get(&LayerData::source), "/media/D/Projeto/Media/logo.png");
    EXPECT_EQ(moved->layers[1]->get(&LayerData::source), "#FF000000");
    // Without a folder the relative part is ignored and the absolute part after the bar is used.
    auto noFolder = ProjectSerializer::readItem(written, std::nullopt, existing({}));
    EXPECT_EQ(noFolder->layers[0]->get(&LayerData::source), "/Users/show/Projeto/Media/logo.png");

    // Split at the first bar only; layers of any input kind are resolved.
    auto split = itemFrom(R"({"Kind":"File","Layers":[{"Kind":"File","Source":"a|b|c"}]})", "/P", {"b|c"});
    EXPECT_EQ(split->layers[0]->get(&LayerData::source), "b|c");

    MediaItem empty;
    empty.kind = MediaKind::composite;
    Json none = writtenItem(empty, std::nullopt);
    // A composite without layers still writes an empty Layers array, and reading it back gives no
    // layers.
    EXPECT_EQ(none["Layers"], Json::array());
    EXPECT_TRUE(ProjectSerializer::readItem(none, std::nullopt, existing({}))->layers.empty());
}

TEST(ProjectSerializerItems, LayerSourcesHoldingABarKeepTheirPlaceFromSaveToSave) {
    const std::string folder = "/Users/show/Projeto";
    // Sources with bars in awkward places, each written and read three times, with and without a
    // folder and with and without the file on disk, must come back as the same text every time.
    const char *sources[] = {"/Users/show/Projeto/Media/a|b.png",  "/Users/show/x|", "|leading.png", "||", "a|/b.png",
                             "/Users/show/Projeto/Media/plain.png"};
    for (const char *source : sources) {
        for (const auto &saveFolder : {std::optional<std::string>(folder), std::optional<std::string>()}) {
            for (bool onDisk : {false, true}) {
                MediaItem composite;
                composite.kind = MediaKind::composite;
                composite.layers = {layer(LayerSourceKind::image, source)};
                const auto files = onDisk ? std::set<std::string>{source} : std::set<std::string>{};
                for (int cycle = 0; cycle < 3; ++cycle) {
                    auto read =
                        ProjectSerializer::readItem(writtenItem(composite, saveFolder), saveFolder, existing(files));
                    ASSERT_EQ(read->layers.size(), 1u);
                    ASSERT_EQ(read->layers[0]->get(&LayerData::source), source)
                        << "cycle " << cycle << (saveFolder ? " with" : " without") << " a folder"
                        << (onDisk ? ", on disk" : "");
                    // The layers just read feed the next cycle, so an error would compound across
                    // saves.
                    composite.layers = read->layers;
                }
            }
        }
    }
    // A text that names an existing file as a whole is taken whole, as a project written without the
    // relative part has it.
    auto whole = itemFrom(R"({"Kind":"File","Layers":[{"Kind":"Image","Source":"/old/a|b.png"}]})", "/P",
                          {"/old/a|b.png", "/P/b.png"});
    EXPECT_EQ(whole->layers[0]->get(&LayerData::source), "/old/a|b.png");
}

TEST(ProjectSerializerItems, OnlyTheLayersThatAreNoObjectAreDropped) {
    ProjectSerializer::ReadReport report;
    // Entries that are not objects, such as 3 and null, are dropped and counted. Layer objects
    // keep their order.
    auto item =
        itemFrom(R"({"Kind":"Composite","Layers":[{"Name":"a"},3,null,{"Name":"b"}]})", std::nullopt, {}, &report);
    ASSERT_EQ(item->layers.size(), 2u);
    EXPECT_EQ(item->layers[1]->get(&LayerData::name), "b");
    EXPECT_EQ(report.skippedLayers, 2);
    EXPECT_TRUE(report.skippedAnything());
}

} // namespace
