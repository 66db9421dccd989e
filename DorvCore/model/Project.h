#pragma once
// The open show in memory: its format version, name, inputs in list order and settings. Owned by the main
// controller and changed on its thread; no lock. Inputs are shared with everything that shows or plays
// them; their identity is their id, never their index.
#include "DorvCore/model/MediaItem.h"
#include "DorvCore/model/ProjectSettings.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace dorv {

class Project {
public:
    static constexpr std::string_view fileExtension = ".dorv";

    std::int64_t formatVersion = 1;
    std::string name = "Novo projeto";
    std::vector<std::shared_ptr<MediaItem>> items;
    std::shared_ptr<ProjectSettings> settings;

    Project() : settings(std::make_shared<ProjectSettings>()) {}
    // Holds the given settings object itself, not a copy.
    explicit Project(std::shared_ptr<ProjectSettings> settings) : settings(std::move(settings)) {}
    Project(const Project &) = delete;
    Project &operator=(const Project &) = delete;
};

// How a project's settings become the template for new projects, and how a new project starts from it.
namespace ProjectDefaults {

// Drops the per-show sections (session, layout, grid and mode) in place; the rest carries over.
void strip(ProjectSettings &settings);

// The template made from the settings of a saved project: a deep copy, stripped. Throws JsonDecodeError
// when the copy fails.
std::shared_ptr<ProjectSettings> templateFrom(const ProjectSettings &settings);

// A new, empty project in `mode` from the template: a stripped deep copy without stream destinations,
// with the mode started. Throws JsonDecodeError when the copy fails.
std::shared_ptr<Project> newProject(const ProjectSettings &templateSettings, std::string_view mode);

} // namespace ProjectDefaults

} // namespace dorv
