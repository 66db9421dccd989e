/*
 * Tests how ProjectSettings, the settings record saved with a project, is read from JSON, written
 * to JSON and deep-copied. Reading is tolerant section by section: a missing or damaged section
 * falls back to its default or to null, unreadable list elements are dropped, and droppedOnRead
 * counts those drops across all nested sections. Writing emits fourteen top-level keys in a fixed
 * order. The last test has python3 re-parse the output to confirm key order and values with a
 * parser independent of the writer.
 */
#include "DorvCore/model/ProjectSettings.h"
#include "RecordJson.h"
#include "core/ProcessRun.h"
#include "core/RequiredTool.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace dorv;
using namespace dorv::test;

namespace {
// The top-level keys in the order they must be written. Both the key-order check and the python3
// comparison use this list.
const std::vector<std::string> allKeys{"Session",     "Layout",       "Output",     "Aux",   "ExtraAux",
                                       "Encoding",    "Audio",        "Transition", "Mixer", "GridView",
                                       "Composition", "PlacePresets", "Mode",       "Led3D"};
}

// Output, aux, encoding, audio, transition and mixer are created with defaults even from an empty
// object. Session, layout and the optional sections stay null until they are read or set.
TEST(ProjectSettings, EmptyObjectReadsAsFreshSettings) {
    auto s = readRecord<ProjectSettings>("{}");
    EXPECT_FALSE(s.session);
    EXPECT_FALSE(s.layout);
    ASSERT_TRUE(s.output && s.aux && s.encoding && s.audio && s.transition && s.mixer);
    EXPECT_EQ(s.output->frameRate, 30);
    EXPECT_EQ(*s.audio, AudioSettings{});
    EXPECT_EQ(*s.transition, TransitionSettings{});
    ASSERT_EQ(s.mixer->inputs.size(), 1u);
    // The default mixer holds a single program input strip plus the default bus list.
    EXPECT_TRUE(s.mixer->inputs[0].isProgram);
    EXPECT_EQ(s.mixer->buses.size(), AudioMixerSettings::defaultBuses().size());
    EXPECT_FALSE(s.extraAux);
    EXPECT_FALSE(s.gridView);
    EXPECT_FALSE(s.composition || s.placePresets || s.mode || s.led3D);
    EXPECT_EQ(s.droppedOnRead, 0);
    // A null root is rejected outright, unlike a null section.
    EXPECT_THROW(readRecord<ProjectSettings>("null"), JsonDecodeError);
}

TEST(ProjectSettings, DamagedSectionsFallBackOnTheirOwn) {
    // Each case pairs an input with its own check. A damaged section never spoils its neighbours:
    // null or a number for Output gives the default output, a string Session becomes null, the
    // text "true" is not a bool, and an empty ExtraAux list is present but empty. Keys are matched
    // with exact case, so a lowercase twin neither fills in nor overrides. In the "Mode" case the
    // exact key holds a number, and mode stays unset.
    struct Case {
        const char *json;
        void (*check)(const ProjectSettings &);
    } cases[] = {
        {R"({"Output": null})", [](const ProjectSettings &s) { EXPECT_EQ(s.output->frameRate, 30); }},
        {R"({"Output": 5, "Audio": {"Volume": 40}})",
         [](const ProjectSettings &s) {
             ASSERT_TRUE(s.output);
             EXPECT_EQ(s.audio->volume, 40);
         }},
        {R"({"Session": "x", "Layout": {"PanelDock": "Left"}})",
         [](const ProjectSettings &s) {
             EXPECT_FALSE(s.session);
             ASSERT_TRUE(s.layout);
             EXPECT_EQ(s.layout->panelDock, "Left");
         }},
        {R"({"GridView": "true"})", [](const ProjectSettings &s) { EXPECT_FALSE(s.gridView); }},
        {R"({"GridView": true, "gridview": false})", [](const ProjectSettings &s) { EXPECT_TRUE(s.gridView); }},
        {R"({"ExtraAux": []})",
         [](const ProjectSettings &s) {
             ASSERT_TRUE(s.extraAux);
             EXPECT_TRUE(s.extraAux->empty());
         }},
        {R"({"mode": "Glimora", "Mode": 3})", [](const ProjectSettings &s) { EXPECT_FALSE(s.mode); }},
        {R"({"Composition": {"Enabled": true}, "Mode": "Glimora", "Led3D": {"Screens": []}})",
         [](const ProjectSettings &s) {
             ASSERT_TRUE(s.composition);
             EXPECT_TRUE(s.composition->enabled);
             EXPECT_EQ(s.mode, "Glimora");
             ASSERT_TRUE(s.led3D);
             EXPECT_FALSE(s.led3D->hasScreens());
         }},
    };
    for (const auto &c : cases) {
        // Labels any failure with the JSON input that caused it.
        SCOPED_TRACE(c.json);
        c.check(readRecord<ProjectSettings>(c.json));
    }
}

TEST(ProjectSettings, UnreadableListElementsAreSkippedAndCountedAcrossSections) {
    // Six elements are unreadable here: 4 in ExtraAux, true in a slice list, "x" in PlacePresets,
    // 1 in the output slices, 2 in ExtraAuxActive, and null in the Led3D screens. The empty
    // objects are read as defaults and kept.
    auto s = readRecord<ProjectSettings>(R"({
        "ExtraAux": [{"Name": "Retorno"}, 4, {"Name": "Palco", "Slices": [{}, true]}],
        "PlacePresets": ["x", {"Name": "Posição 1", "X": 10}],
        "Output": {"Slices": [1, {}]},
        "Session": {"ExtraAuxActive": [2]},
        "Led3D": {"Screens": [null, {}]}
    })");
    ASSERT_TRUE(s.extraAux);
    // Dropping the 4 closes the gap, so the second readable aux entry sits at index 1.
    ASSERT_EQ(s.extraAux->size(), 2u);
    EXPECT_EQ((*s.extraAux)[1]->name, "Palco");
    ASSERT_TRUE(s.placePresets);
    ASSERT_EQ(s.placePresets->size(), 1u);
    EXPECT_EQ((*s.placePresets)[0].x, 10);
    EXPECT_EQ(s.droppedOnRead, 6);
}

TEST(ProjectSettings, WritesFourteenKeysInOrder) {
    // With nulls skipped, only the seven sections present by default are written. GridView, a
    // plain bool, appears even at its default.
    ProjectSettings fresh;
    EXPECT_EQ(keysOf(writeRecord(fresh, true)),
              (std::vector<std::string>{"Output", "Aux", "Encoding", "Audio", "Transition", "Mixer", "GridView"}));
    Json full = writeRecord(fresh, false);
    EXPECT_EQ(keysOf(full), allKeys);
    // Without skipping, every unset optional section is written as an explicit null.
    for (const char *key : {"Session", "Layout", "ExtraAux", "Composition", "PlacePresets", "Mode", "Led3D"})
        EXPECT_TRUE(full[key].is_null()) << key;
}

// clone deep-copies each shared section, elements inside lists included, so writes to the copy
// leave the source alone. Ids are copied, not regenerated.
TEST(ProjectSettings, CloneSharesNothingWithItsSource) {
    ProjectSettings s;
    s.session = std::make_shared<SessionState>();
    s.session->programPositionMs = 1234;
    s.extraAux = std::vector{std::make_shared<AuxOutputSettings>()};
    s.placePresets = std::vector<PlacePreset>{PlacePreset{"Posição 1", 1, 2, 3, 4}};
    s.mode = "Dorv";
    s.led3D = std::make_shared<Led3DSettings>();
    s.led3D->screens = std::vector{std::make_shared<Led3DScreen>()};
    s.output->frameRate = 50;
    // Extreme values, the largest int64 and an infinite panel height, must survive the copy
    // unchanged.
    s.transition->fadeMs = std::numeric_limits<std::int64_t>::max();
    s.layout = std::make_shared<LayoutState>();
    s.layout->panelHeight = std::numeric_limits<double>::infinity();

    auto copy = s.clone();
    ASSERT_TRUE(copy);
    EXPECT_NE(copy->output, s.output);
    EXPECT_EQ(copy->output->frameRate, 50);
    EXPECT_EQ(copy->session->programPositionMs, 1234);
    EXPECT_EQ(copy->transition->fadeMs, s.transition->fadeMs);
    EXPECT_TRUE(std::isinf(copy->layout->panelHeight));
    EXPECT_EQ(copy->mode, "Dorv");
    ASSERT_TRUE(copy->extraAux && copy->led3D && copy->placePresets);
    EXPECT_NE((*copy->extraAux)[0], (*s.extraAux)[0]);
    EXPECT_NE((*copy->led3D->screens)[0], (*s.led3D->screens)[0]);
    EXPECT_EQ((*copy->led3D->screens)[0]->id, (*s.led3D->screens)[0]->id);

    // Editing the copy after cloning proves no section object is shared. The source keeps 50,
    // stays unmuted and keeps 4 columns, the aux default.
    copy->output->frameRate = 25;
    copy->audio->mute = true;
    (*copy->extraAux)[0]->columns = 9;
    EXPECT_EQ(s.output->frameRate, 50);
    EXPECT_FALSE(s.audio->mute);
    EXPECT_EQ((*s.extraAux)[0]->columns, 4);
}

TEST(ProjectSettings, IndependentParserReadsTheWrittenTextWithItsKeyOrder) {
    DORV_NEEDS_TOOL(haveProgram("python3"), "python3");
    ProjectSettings s;
    s.session = std::make_shared<SessionState>();
    s.layout = std::make_shared<LayoutState>();
    s.extraAux = std::vector{std::make_shared<AuxOutputSettings>()};
    s.output->slices = std::vector<OutputSlice>{OutputSlice{}};
    // The name holds a quote, an ampersand, angle brackets and non-ASCII letters, so escaping and
    // UTF-8 output are checked by a second parser.
    s.placePresets = std::vector<PlacePreset>{PlacePreset{"Posição \"1\" & <2>", 1.5, 2, 3, 4}};
    s.mode = "Glimora";
    s.led3D = std::make_shared<Led3DSettings>();
    s.led3D->screens = std::vector{std::make_shared<Led3DScreen>()};
    // Nulls are kept (third argument false), so all fourteen top-level keys appear for the order
    // check.
    std::string text = DotNetJson::encodeRecord(s, true, false);

    // Prints the keys of each object in the order the parser met them, one object per line.
    const char *script = R"(import json, sys
def walk(v, path):
    if isinstance(v, list):
        for i, e in enumerate(v): walk(e, path + "/" + str(i))
        return
    if not isinstance(v, dict): return
    print(path + "=" + ",".join(k for k, _ in v.items()))
    for k, e in v.items(): walk(e, path + "/" + k)
walk(json.loads(sys.stdin.buffer.read().decode("utf-8"), object_pairs_hook=dict), ""))";
    // runProcess feeds the JSON on standard input, and the script decodes the bytes as UTF-8
    // itself. Paths join keys and list indices with "/", and the root object has the empty path.
    auto run = runProcess({"python3", "-c", script}, text);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // A leading newline lets every line, the first included, be found by searching for "\n" + path
    // + "=". For example, line("") searches for "\n=", which only the root line starts with.
    const std::string out = "\n" + run.out;
    auto line = [&](const std::string &path) -> std::string {
        auto at = out.find("\n" + path + "=");
        if (at == std::string::npos)
            return "(missing)";
        // Skips the newline, the path and the "=", which is path.size() + 2. For "/Audio", the
        // keys begin 8 characters after the match.
        auto start = at + path.size() + 2;
        return out.substr(start, out.find('\n', start) - start);
    };
    std::string top;
    for (const auto &key : allKeys)
        top += (top.empty() ? "" : ",") + key;
    // The root object's keys must equal allKeys joined with commas.
    EXPECT_EQ(line(""), top);
    EXPECT_EQ(line("/Transition"), "Default,FadeMs,DoubleClickTakes,PreviewAutoPlay,RestartOnTake");
    EXPECT_EQ(line("/Audio"), "DeviceName,Volume,Mute");
    EXPECT_EQ(line("/Layout"), "PanelDock,PanelHeight,PanelWidth,DecksRowStar,ListRowStar,WindowWidth,"
                               "WindowHeight,WindowMaximized,ShowDeckBars");
    EXPECT_EQ(line("/Session"), "PreviewId,PreviewPositionMs,PreviewPlaying,ProgramId,ProgramPositionMs,"
                                "ProgramPaused,SelectedId,OutputActive,AuxActive,ExtraAuxActive,CompositionLayerId,"
                                "CompositionColumnId,CompositionOnAir,CompositionTabId");
    EXPECT_EQ(line("/Output"), "MonitorDeviceName,Topmost,AutoOpen,FrameRate,FrameRateNtsc,WaitScreen,"
                               "WaitScreenImagePath,CanvasWidth,CanvasHeight,Slices,ScreenWidth,ScreenHeight,Ndi,"
                               "NdiName,AdvancedOutput");
    EXPECT_EQ(line("/ExtraAux/0"), "Id,MonitorDeviceName,Topmost,AutoOpen,Mode,InputId,Columns,ShowDecks,"
                                   "ShowLabels,Program,Name,Slices,ScreenWidth,ScreenHeight,Ndi,NdiName");
    EXPECT_EQ(line("/Led3D"), "Screens");
    EXPECT_EQ(line("/Led3D/Screens/0"), "Id,Name,Model,CabinetPixelsW,CabinetPixelsH,CabinetWidthMm,"
                                        "CabinetHeightMm,CabinetDepthMm,Columns,Rows,CanvasX,CanvasY,X,Z,Base,"
                                        "Rotation,Tilt,Curve,Seams,Bends,Front");

    // The independent parser also agrees on the values.
    auto values = runProcess({"python3", "-c",
                              "import json,sys; d=json.load(sys.stdin); p=d['PlacePresets'][0]; "
                              "print(p['Name'], p['X'], d['Mode'], d['Output']['FrameRate'])"},
                             text);
    ASSERT_EQ(values.exitCode, 0) << values.err;
    // print separates the values with spaces. 1.5 stays fractional, the default frame rate 30
    // comes back as an integer, and the special characters round-trip unchanged.
    EXPECT_EQ(values.out, "Posição \"1\" & <2> 1.5 Glimora 30\n");
}
