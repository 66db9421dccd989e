/*
 * Checks whole project files through ProjectSerializer: reading from text or disk, writing, and
 * the errors for text that is no project. Reading takes a file-existence check, which decides
 * where each stored media path resolves. The helpers here pass one that finds nothing, so stored
 * paths stay as written. A sample project covers a file clip, a composite with two file layers and
 * a capture input, so that writing and reading back can be compared as text. Other cases read a
 * file in the other edition's style and move a saved project to check its relative paths.
 */
#include "DorvCore/json/DotNetJson.h"
#include "DorvCore/model/Project.h"
#include "DorvCore/projectfile/ProjectSerializer.h"

#include "core/ProcessRun.h"
#include "core/RequiredTool.h"
#include "core/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <system_error>

using namespace dorv;

namespace {

// Resolution finds no file anywhere, so every item keeps the path stored in the text.
bool nothingExists(const std::string &) {
    return false;
}

// Reads without a project path, so no folder exists for relative paths to be resolved against.
std::shared_ptr<Project> read(std::string_view text, ProjectSerializer::ReadReport *report = nullptr) {
    return ProjectSerializer::deserialize(text, std::nullopt, nothingExists, report);
}

std::shared_ptr<CompositeLayer> fileLayer(std::string source) {
    return std::make_shared<CompositeLayer>([&](LayerData &data) {
        data.kind = LayerSourceKind::file;
        // The name holds an accented letter, an ampersand and angle brackets, which the written
        // JSON and an outside parser must carry unchanged.
        data.name = "Vídeo & <fundo>";
        data.source = std::move(source);
        data.opacity = 0.75;
    });
}

// A project with one input of every interesting shape, saved in /shows/Festa.
std::shared_ptr<Project> sampleProject() {
    auto project = std::make_shared<Project>();
    project->name = "Festa de São João";
    auto clip = MediaItem::fromFile("/shows/Festa/Media/abertura.mov");
    clip->duration = 83.456;
    clip->fps = 29.97;
    clip->width = 1920;
    clip->height = 1080;
    clip->inPoint = 1.25;
    clip->fadeOutMs = 800;
    clip->geometry = InputGeometry(10, 20, 640, 360, 0.1);
    auto composite = MediaItem::fromComposite("Mosaico");
    // One layer lies under the project folder and one outside it, so only the first gets a
    // relative form.
    composite->layers = {fileLayer("/shows/Festa/Media/fundo.mov"), fileLayer("/elsewhere/logo.mov")};
    // Links the clip to the composite so that its next item is written as an identifier.
    clip->nextId = composite->id;
    auto camera = MediaItem::fromCapture("fmt://v4l2?device=/dev/video0", "Câmera 1");
    project->items = {clip, composite, camera};
    project->settings->gridView = true;
    project->settings->mode = "Dorv";
    return project;
}

TEST(ProjectFile, AnEmptyObjectIsAnEmptyProject) {
    auto project = read("{}");
    // A missing FormatVersion reads as 1.
    EXPECT_EQ(project->formatVersion, 1);
    EXPECT_EQ(project->name, "");
    EXPECT_TRUE(project->items.empty());
    ASSERT_TRUE(project->settings);
    // Fresh settings, apart from the program strip's identifier, which is new in every fresh mixer.
    const auto withoutProgramId = [](const ProjectSettings &settings) {
        // Settings are compared as JSON trees, since the program strip's identifier has to be
        // erased before the rest can match.
        Json tree = DotNetJson::parse(DotNetJson::encodeRecord(settings, false, true));
        tree["Mixer"]["Inputs"][0].erase("Id");
        return tree;
    };
    EXPECT_EQ(withoutProgramId(*project->settings), withoutProgramId(ProjectSettings()));
}

TEST(ProjectFile, BytesThatAreNoProjectFailWithTheOperatorsMessage) {
    // A file whose input list or settings are of another kind has lost the shape of a project too.
    for (std::string_view text :
         {"", "[]", "\"x\"", "{\"Name\":", "{} {}", "{\"A\":1,}", "{\"Items\":\"x\"}", "{\"Items\":{}}",
          "{\"Name\":\"Show\",\"Items\":7,\"Settings\":{}}", "{\"Items\":[],\"Settings\":7}", "{\"Settings\":[]}"}) {
        try {
            read(text);
            ADD_FAILURE() << "read: " << text;
        } catch (const ProjectFileError &error) {
            EXPECT_STREQ(error.what(), "Arquivo de projeto inválido.");
        }
    }
}

TEST(ProjectFile, UnreadableInputsCostOnlyThemselvesAndAreReported) {
    ProjectSerializer::ReadReport report;
    // Of the four entries only the object survives. null, 1 and "x" are dropped and counted, while
    // the project's name and settings still load.
    auto project = read(R"({"FormatVersion":7,"Name":"Show","Items":[null,1,{"Name":"ok"},"x"],)"
                        R"("Settings":{"GridView":true}})",
                        &report);
    EXPECT_EQ(project->name, "Show");
    EXPECT_TRUE(project->settings->gridView);
    ASSERT_EQ(project->items.size(), 1u);
    EXPECT_EQ(project->items[0]->name, "ok");
    EXPECT_EQ(report.skippedItems, 3);
    EXPECT_TRUE(report.skippedAnything());
    // The format version is kept as it was.
    EXPECT_NE(ProjectSerializer::serialize(*project, std::nullopt).find("\"FormatVersion\": 7,"), std::string::npos);

    // Absent parts, written as null, unknown keys and a newer format version read as usual.
    ProjectSerializer::ReadReport clean;
    // None of these counts as a skip: a null Settings, an unknown key and a newer version all read
    // normally.
    auto later = read(R"({"FormatVersion":9,"Items":[{}],"Settings":null,"Later":{"Key":[1]}})", &clean);
    EXPECT_FALSE(clean.skippedAnything());
    EXPECT_EQ(later->formatVersion, 9);
    EXPECT_EQ(later->items.size(), 1u);
    // A null Items reads as an empty list rather than an error.
    EXPECT_TRUE(read(R"({"Items":null})")->items.empty());
}

TEST(ProjectFile, AFileInTheOtherEditionsStyleOpensWithEveryValue) {
    test::TempDir dir;
    std::filesystem::create_directories(dir.file("Show/Media"));
    dir.write("Show/Media/Abertura.mp4", "");
    dir.write("Show/logo.png", "");
    const std::string text =
        "\xEF\xBB\xBF{\r\n"
        "  \"FormatVersion\": \"2\",\r\n"
        "  \"Name\": \"Culto \\u00E0 noite\",\r\n"
        "  \"Generator\": \"Windows\",\r\n"
        "  \"Items\": [\r\n"
        "    {\r\n"
        "      \"Id\": \"{0A1B2C3D-4E5F-6789-ABCD-EF0123456789}\",\r\n"
        "      \"Kind\": \"file\",\r\n"
        "      \"Path\": \"C:\\\\Eventos\\\\Show\\\\Media\\\\Abertura.mp4\",\r\n"
        "      \"RelativePath\": \"Media\\\\Abertura.mp4\",\r\n"
        "      \"Name\": \"\",\r\n"
        "      \"Duration\": \"00:02:03.5000000\",\r\n"
        "      \"SizeBytes\": 123456789012,\r\n"
        "      \"Width\": \"1920\",\r\n"
        "      \"Height\": 1080.0,\r\n"
        "      \"Fps\": \"59.94\",\r\n"
        "      \"Loop\": true,\r\n"
        "      \"InPoint\": \"00:00:10\",\r\n"
        "      \"OutPoint\": \"00:01:00,5\",\r\n"
        "      \"FadeInMs\": \"250\",\r\n"
        "      \"NextId\": \"{1A1B2C3D-4E5F-6789-ABCD-EF0123456789}\",\r\n"
        "      \"NextTransition\": \"FADE\",\r\n"
        "      \"NextAfterSeconds\": 5.9,\r\n"
        "      \"Thumbnail\": \"C:\\\\thumbs\\\\a.png\"\r\n"
        "    },\r\n"
        "    {\r\n"
        "      \"Id\": \"1A1B2C3D-4E5F-6789-ABCD-EF0123456789\",\r\n"
        "      \"Kind\": 4,\r\n"
        "      \"Path\": \"composite:00112233445566778899aabbccddeeff\",\r\n"
        "      \"Name\": \"Mosaico\",\r\n"
        "      \"Layers\": [\r\n"
        "        { \"Kind\": \"Image\", \"Source\": \"logo.png|D:\\\\Show\\\\logo.png\", \"Opacity\": \"0.5\" },\r\n"
        "        { \"Kind\": \"Color\", \"Source\": \"#FF112233\" }\r\n"
        "      ]\r\n"
        "    }\r\n"
        "  ],\r\n"
        "  \"Settings\": { \"GridView\": true, \"Mode\": \"Dorv\", \"Extra\": [1, 2] }\r\n"
        "}";
    auto path = dir.write("Show/Culto.dorv", text);
    // Loading from disk resolves paths against the file's own folder, where the media files
    // created above exist.
    auto project = ProjectSerializer::load(path);
    EXPECT_EQ(project->formatVersion, 2);
    EXPECT_EQ(project->name, "Culto à noite");
    ASSERT_EQ(project->items.size(), 2u);
    const MediaItem &clip = *project->items[0];
    EXPECT_EQ(clip.id.toString(), "0a1b2c3d-4e5f-6789-abcd-ef0123456789");
    EXPECT_EQ(clip.kind, MediaKind::file);
    // The stored Windows path does not exist here, so the relative path with backslashes, joined
    // to the project folder, is the one found.
    EXPECT_EQ(clip.path, dir.file("Show/Media/Abertura.mp4").string());
    // The blank Name is replaced by the file name without its extension.
    EXPECT_EQ(clip.name, "Abertura");
    EXPECT_EQ(clip.duration, 123.5);
    EXPECT_EQ(clip.sizeBytes, 123456789012);
    EXPECT_EQ(clip.width, 1920);
    EXPECT_EQ(clip.height, 1080);
    EXPECT_EQ(clip.fps, 59.94);
    EXPECT_TRUE(clip.loop);
    // "00:00:10" gives 10 s and "00:01:00,5" gives 60.5 s, so a decimal comma is accepted in
    // times.
    EXPECT_EQ(clip.inPoint, 10);
    EXPECT_EQ(clip.outPoint, 60.5);
    EXPECT_EQ(clip.fadeInMs, 250);
    EXPECT_EQ(clip.nextId, project->items[1]->id);
    EXPECT_EQ(clip.nextTransition, TransitionKind::fade);
    // 5.9 in the file is read as 5 seconds, so the fractional part is dropped.
    EXPECT_EQ(clip.nextAfterSeconds, 5);
    const MediaItem &composite = *project->items[1];
    EXPECT_EQ(composite.kind, MediaKind::composite);
    EXPECT_EQ(composite.path, "composite:00112233445566778899aabbccddeeff");
    ASSERT_EQ(composite.layers.size(), 2u);
    // The layer source holds a relative part before the bar, and it resolves beside the project to
    // the logo created above.
    EXPECT_EQ(composite.layers[0]->get(&LayerData::source), dir.file("Show/logo.png").string());
    EXPECT_EQ(composite.layers[0]->get(&LayerData::opacity), 0.5);
    EXPECT_EQ(composite.layers[1]->get(&LayerData::source), "#FF112233");
    EXPECT_TRUE(project->settings->gridView);
    EXPECT_EQ(project->settings->mode, "Dorv");
}

TEST(ProjectFile, WrittenTextReadsBackToTheSameText) {
    auto project = sampleProject();
    const std::string path = "/shows/Festa/Festa.dorv";
    std::string text = ProjectSerializer::serialize(*project, path);
    EXPECT_TRUE(text.starts_with("{\r\n  \"FormatVersion\": 1,\r\n  \"Name\": \"Festa de S\\u00E3o Jo\\u00E3o\",\r\n"));
    // The first line feed in the text comes right after a carriage return.
    EXPECT_EQ(text.find('\n'), text.find("\r\n") + 1);
    EXPECT_EQ(text.find("null"), std::string::npos); // absent values are left out
    EXPECT_NE(text.find("\"RelativePath\": \"Media/abertura.mov\""), std::string::npos);
    // A layer source under the project folder is written as its relative path, a bar, then the
    // absolute path.
    EXPECT_NE(text.find("\"Source\": \"Media/fundo.mov|/shows/Festa/Media/fundo.mov\""), std::string::npos);
    // Writing does not change the layer held in memory.
    EXPECT_EQ(project->items[1]->layers[0]->get(&LayerData::source), "/shows/Festa/Media/fundo.mov");

    // Resolution finds every file where it was, so the second writing is the same text.
    auto everything = [](const std::string &) { return true; };
    // With every file reported as existing, each path resolves back to itself, which is why the
    // second serialization can equal the first byte for byte.
    auto again = ProjectSerializer::deserialize(text, path, everything);
    EXPECT_EQ(ProjectSerializer::serialize(*again, path), text);
}

TEST(ProjectFile, TheTextParsesWithAnIndependentParser) {
    // Skipped when python3 is not installed.
    DORV_NEEDS_TOOL(test::haveProgram("python3"), "python3");
    std::string text = ProjectSerializer::serialize(*sampleProject(), "/shows/Festa/Festa.dorv");
    auto result = test::runProcess(
        {"python3", "-c",
         "import json,sys\n"
         "d=json.loads(sys.stdin.buffer.read().decode('utf-8'))\n"
         "i=d['Items']\n"
         "out=[d['Name'],i[0]['Duration'],str(i[0]['Fps']),i[1]['Layers'][0]['Name'],str(len(i)),i[2]['Kind']]\n"
         "sys.stdout.buffer.write('|'.join(out).encode('utf-8'))\n"},
        text);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    // The outside parser sees the duration in TimeSpan form, the rate as a number, the decoded
    // layer name, three items and the capture kind spelled "Capture".
    EXPECT_EQ(result.out, "Festa de São João|00:01:23.4560000|29.97|Vídeo & <fundo>|3|Capture");
}

TEST(ProjectFile, SavedProjectsFollowTheirFolder) {
    test::TempDir dir;
    std::filesystem::create_directories(dir.file("P/Media"));
    dir.write("P/Media/x.mov", "");
    auto project = std::make_shared<Project>();
    project->items = {MediaItem::fromFile(dir.file("P/Media/x.mov").string())};
    const std::string path = dir.file("P/new/folder/show.dorv").string();
    // Saving to a folder that does not exist yet creates it first.
    ProjectSerializer::save(*project, path); // creates the missing folders
    // From P/new/folder the media file is two levels up, so the relative path starts with ../../.
    EXPECT_NE(test::readFile(path).find("\"RelativePath\": \"../../Media/x.mov\""), std::string::npos);

    std::filesystem::rename(dir.file("P"), dir.file("Moved"));
    auto moved = ProjectSerializer::load(dir.file("Moved/new/folder/show.dorv").string());
    ASSERT_EQ(moved->items.size(), 1u);
    // After the whole tree is renamed, the stored absolute path no longer exists and the relative
    // one leads to the moved file.
    EXPECT_EQ(moved->items[0]->path, dir.file("Moved/Media/x.mov").string());

    EXPECT_THROW(ProjectSerializer::load(dir.file("missing.dorv").string()), std::system_error);
    // Loading a missing file or a folder raises std::system_error, not ProjectFileError.
    EXPECT_THROW(ProjectSerializer::load(dir.path().string()), std::system_error);
}

} // namespace
