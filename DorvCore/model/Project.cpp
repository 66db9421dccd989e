/*
 * Builds template settings from a project's settings and starts new projects from them. Both paths
 * deep-copy, so neither touches the source.
 */
#include "DorvCore/model/Project.h"

#include "DorvCore/model/ProjectMode.h"

namespace dorv {

void ProjectDefaults::strip(ProjectSettings &settings) {
    settings.session.reset();
    settings.layout.reset();
    settings.composition.reset();
    settings.mode.reset();
}

std::shared_ptr<ProjectSettings> ProjectDefaults::templateFrom(const ProjectSettings &settings) {
    auto copy = settings.clone();
    strip(*copy);
    return copy;
}

std::shared_ptr<Project> ProjectDefaults::newProject(const ProjectSettings &templateSettings, std::string_view mode) {
    auto settings = templateFrom(templateSettings);
    // The copy went through fromJson, which always fills encoding, so the dereference cannot meet
    // null.
    settings->encoding = std::make_shared<EncodingSettings>(settings->encoding->withoutStreams());
    // This runs after the strip, which cleared mode and composition, so start sets both again.
    ProjectMode::start(*settings, mode);
    return std::make_shared<Project>(settings);
}

} // namespace dorv
