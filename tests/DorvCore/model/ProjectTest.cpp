/*
 * Tests Project, which pairs a name, a format version and media items with a shared
 * ProjectSettings, and ProjectDefaults, which turns saved settings into a template for new
 * projects. strip removes the per-show sections in place, templateFrom returns a stripped copy,
 * and newProject builds a fresh project from a template in a chosen mode.
 */
#include "DorvCore/model/Project.h"
#include "RecordJson.h"

#include <gtest/gtest.h>

using namespace dorv;

TEST(Project, FreshProjectHasDefaults) {
    Project p;
    EXPECT_EQ(p.formatVersion, 1);
    EXPECT_EQ(p.name, "Novo projeto");
    EXPECT_TRUE(p.items.empty());
    ASSERT_TRUE(p.settings);
    ProjectSettings fresh;
    fresh.mixer->inputs[0].id = p.settings->mixer->inputs[0].id; // the program strip gets a new id each time
    // Encoding both records with nulls kept compares every field at once.
    EXPECT_EQ(DotNetJson::encodeRecord(*p.settings, false, false), DotNetJson::encodeRecord(fresh, false, false));
    EXPECT_EQ(Project::fileExtension, ".dorv");
}

TEST(Project, HoldsTheGivenSettingsObject) {
    auto settings = std::make_shared<ProjectSettings>();
    // The constructor keeps the passed pointer, so later edits to that object show through the
    // project.
    Project p(settings);
    settings->gridView = true;
    settings->output->frameRate = 60;
    EXPECT_TRUE(p.settings->gridView);
    EXPECT_EQ(p.settings->output->frameRate, 60);
}

TEST(ProjectDefaults, StripDropsOnlyThePerShowSections) {
    ProjectSettings s;
    s.session = std::make_shared<SessionState>();
    s.layout = std::make_shared<LayoutState>();
    s.composition = std::make_shared<CompositionSettings>();
    s.mode = "Glimora";
    s.output->frameRate = 50;
    s.audio->volume = 70;
    s.gridView = true;
    s.placePresets = std::vector<PlacePreset>{PlacePreset{"Posição 1", 0, 0, 10, 10}};
    std::string before = DotNetJson::encodeRecord(s, false, true);
    // strip clears session, layout, composition and mode but keeps general settings, gridView and
    // place presets. A second strip changes nothing, and the text differs from before the first
    // one.
    ProjectDefaults::strip(s);
    EXPECT_FALSE(s.session || s.layout || s.composition || s.mode);
    EXPECT_EQ(s.output->frameRate, 50);
    EXPECT_EQ(s.audio->volume, 70);
    EXPECT_TRUE(s.gridView);
    EXPECT_TRUE(s.placePresets);
    std::string stripped = DotNetJson::encodeRecord(s, false, true);
    ProjectDefaults::strip(s);
    EXPECT_EQ(DotNetJson::encodeRecord(s, false, true), stripped);
    EXPECT_NE(before, stripped);
}

TEST(ProjectDefaults, NewProjectStartsFromTheTemplateWithoutStreams) {
    ProjectSettings saved;
    saved.session = std::make_shared<SessionState>();
    saved.mode = "Dorv";
    saved.output->setCanvasSize({3840, 2160});
    // A stream with a key is added to check that the new project's text does not contain it.
    saved.encoding->streams.resize(1);
    saved.encoding->streams[0].key = "segredo";
    auto templateSettings = ProjectDefaults::templateFrom(saved);
    EXPECT_FALSE(templateSettings->session || templateSettings->mode);
    EXPECT_EQ(templateSettings->output->canvasSize(), (OutputSettings::Size{3840, 2160}));
    EXPECT_EQ(saved.mode, "Dorv"); // the saved project keeps its own settings

    // newProject applies the mode, so Glimora gets an enabled grid. The project keeps the
    // template's canvas size, drops the encoding streams and takes its own copy of the output
    // section.
    auto project = ProjectDefaults::newProject(*templateSettings, "Glimora");
    EXPECT_EQ(project->name, "Novo projeto");
    EXPECT_EQ(project->formatVersion, 1);
    EXPECT_TRUE(project->items.empty());
    EXPECT_EQ(project->settings->mode, "Glimora");
    ASSERT_TRUE(project->settings->composition);
    EXPECT_TRUE(project->settings->composition->enabled);
    EXPECT_EQ(project->settings->output->canvasSize(), (OutputSettings::Size{3840, 2160}));
    EXPECT_EQ(DotNetJson::encodeRecord(*project->settings, false, false).find("segredo"), std::string::npos);
    EXPECT_EQ(templateSettings->encoding->streams.size(), 1u); // only the new project loses them
    EXPECT_NE(project->settings->output, templateSettings->output);
}
