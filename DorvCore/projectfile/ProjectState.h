#pragma once
// One snapshot of the open project for the whole-project undo: its inputs and its shared settings, with a
// canonical key that changes exactly when the project changes in a way worth an undo step. Probed media
// facts and live values (levels, mutes, switches) stay out of the key, and a restore keeps the live
// values of the moment. Immutable once captured; built and used on the main thread.
#include "DorvCore/syncdoc/SyncItem.h"
#include "DorvCore/util/Uuid.h"

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace dorv {

class MediaItem;
class ProjectSettings;
class ProjectionResult;

class ProjectState {
public:
    // A snapshot of the inputs and settings; neither is changed. Throws JsonDecodeError when the
    // settings cannot be copied.
    static std::shared_ptr<const ProjectState> capture(const std::vector<std::shared_ptr<MediaItem>> &items,
                                                       const ProjectSettings &settings);

    // The inputs and settings that put this snapshot back over the current ones: per-computer settings
    // and live values stay as they are now, and an input still present unchanged keeps its probed facts
    // and thumbnail. Builds new objects only; nothing is applied here.
    std::shared_ptr<ProjectionResult> restore(const std::vector<std::shared_ptr<MediaItem>> &currentItems,
                                              const ProjectSettings &currentSettings) const;

    // {"PlacePresets"} when the two place preset lists differ, else nothing: the apply planner's extra
    // section to compare.
    static std::vector<std::string> otherSections(const ProjectSettings &a, const ProjectSettings &b);

    // The operator's label of the change from `earlier` to `later` ("remoção de “Abertura”",
    // "alteração nas saídas", ...).
    static std::string describe(const ProjectState &earlier, const ProjectState &later);

    // The inputs as their full sync records at capture time (probed facts included).
    const std::vector<SyncItem> &items() const { return items_; }
    // The shared settings with the live values of the capture.
    const ProjectSettings &settings() const { return *settings_; }
    // Equal keys mean nothing worth an undo step changed.
    const std::string &key() const { return key_; }

    // `text` trimmed and between typographic quotation marks, cut to 31 characters and "…" when longer
    // than 32; "um input" when blank.
    static std::string quoted(std::string_view text);

private:
    ProjectState() = default;

    // Sets every live value to its neutral value, so moving one changes no key.
    static void neutralize(ProjectSettings &settings);
    // Copies the live values of `live` into `target`.
    static void keepLive(ProjectSettings &target, const ProjectSettings &live);

    std::vector<SyncItem> items_;
    std::shared_ptr<ProjectSettings> settings_;
    std::string key_;
    std::unordered_map<Uuid, std::string> itemKeys_;
    std::map<std::string, std::string, std::less<>> sectionKeys_;
    std::unordered_map<Uuid, std::string> thumbnails_;
};

} // namespace dorv
