/*
 * Works out a project's mode from its stored text or its grid, and keeps the grid consistent with
 * that mode. start resets a new project and then relies on fix to build its grid. The text helpers
 * map any value other than "Glimora" to the switcher's wording.
 */
#include "DorvCore/model/ProjectMode.h"

#include "DorvCore/composition/CompositionEdits.h"
#include "DorvCore/model/ProjectSettings.h"

namespace dorv {

std::string_view ProjectMode::of(const ProjectSettings &settings) {
    if (settings.mode == dorv)
        return dorv;
    if (settings.mode == glimora)
        return glimora;
    // If the stored text is absent or unknown, the grid decides. For example, mode "glimora" with
    // a disabled grid gives "Dorv", because the comparison is case-sensitive.
    return settings.composition && settings.composition->enabled ? glimora : dorv;
}

bool ProjectMode::isGlimora(const ProjectSettings &settings) {
    return of(settings) == glimora;
}

// The mode is read once at the start, so the grid changes below cannot alter the mode that guides
// them.
bool ProjectMode::fix(ProjectSettings &settings) {
    std::string_view mode = of(settings);
    bool changed = false;
    // An unrecognised stored text is left as it is.
    if (!settings.mode) {
        settings.mode = std::string(mode);
        changed = true;
    }
    // In the switcher mode the grid is disabled but kept.
    if (mode == dorv) {
        if (settings.composition && settings.composition->enabled) {
            settings.composition->enabled = false;
            changed = true;
        }
    } else {
        if (!settings.composition) {
            settings.composition = CompositionEdits::create(3, 8);
            changed = true;
        }
        // This runs after the creation step, so composition is never null at this point.
        if (!settings.composition->enabled) {
            settings.composition->enabled = true;
            changed = true;
        }
    }
    return changed;
}

void ProjectMode::start(ProjectSettings &settings, std::string_view mode) {
    // Any text other than "Glimora" starts a switcher project.
    settings.mode = std::string(mode == glimora ? glimora : dorv);
    // Dropping the grid makes fix build a fresh one for a grid project, instead of reusing one
    // carried in the settings.
    settings.composition.reset();
    fix(settings);
}

std::string_view ProjectModeText::name(std::string_view mode) {
    return mode == ProjectMode::glimora ? glimoraName : dorvName;
}

std::string_view ProjectModeText::detail(std::string_view mode) {
    return mode == ProjectMode::glimora ? glimoraDetail : dorvDetail;
}

std::string ProjectModeText::created(std::string_view mode) {
    return "Novo projeto no " + std::string(name(mode)) + ".";
}

} // namespace dorv
