#pragma once
// The per-computer preferences of the application, kept in "settings.json" in the data folder: recent
// projects, the template for new projects, window and panel layout, automatic saving, shortcuts, the
// control API and OSC ports, default recording and streaming settings, sync settings and a number of
// switches. One instance is loaded at launch and changed in place on the main thread; whoever changes a
// preference saves at once. Not part of any project file.
#include "DorvCore/json/JsonFwd.h"
#include "DorvCore/model/EncodingSettings.h"
#include "DorvCore/model/ProjectSettings.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dorv {

class JsonWriter;

class AppSettings {
public:
    // The JSON keys, in the order they are written.
    struct K {
        static constexpr std::string_view lastProjectPath = "LastProjectPath";
        static constexpr std::string_view recentProjects = "RecentProjects";
        static constexpr std::string_view defaults = "Defaults";
        static constexpr std::string_view mainWindowWidth = "MainWindowWidth";
        static constexpr std::string_view mainWindowHeight = "MainWindowHeight";
        static constexpr std::string_view mainWindowMaximized = "MainWindowMaximized";
        static constexpr std::string_view showDeckBars = "ShowDeckBars";
        static constexpr std::string_view verboseLogging = "VerboseLogging";
        static constexpr std::string_view checkForUpdates = "CheckForUpdates";
        static constexpr std::string_view showRecordWarning = "ShowRecordWarning";
        static constexpr std::string_view autoSave = "AutoSave";
        static constexpr std::string_view autoSaveMinutes = "AutoSaveMinutes";
        static constexpr std::string_view shortcuts = "Shortcuts";
        static constexpr std::string_view panelDock = "PanelDock";
        static constexpr std::string_view panelHeight = "PanelHeight";
        static constexpr std::string_view panelWidth = "PanelWidth";
        static constexpr std::string_view apiEnabled = "ApiEnabled";
        static constexpr std::string_view apiHttpPort = "ApiHttpPort";
        static constexpr std::string_view apiTcpPort = "ApiTcpPort";
        static constexpr std::string_view apiListenOnNetwork = "ApiListenOnNetwork";
        static constexpr std::string_view apiPassword = "ApiPassword";
        static constexpr std::string_view encoding = "Encoding";
        static constexpr std::string_view sync = "Sync";
        static constexpr std::string_view oscEnabled = "OscEnabled";
        static constexpr std::string_view oscPort = "OscPort";
        static constexpr std::string_view oscFeedbackHost = "OscFeedbackHost";
        static constexpr std::string_view oscFeedbackPort = "OscFeedbackPort";
        static constexpr std::string_view compositionClickFires = "CompositionClickFires";
        static constexpr std::string_view compositionCellSize = "CompositionCellSize";
        static constexpr std::string_view compositionWarmClips = "CompositionWarmClips";
        static constexpr std::string_view compositionWaitFirstFrame = "CompositionWaitFirstFrame";
        static constexpr std::string_view compositionLazyRuntimes = "CompositionLazyRuntimes";
        static constexpr std::string_view compositionRestoreOnAir = "CompositionRestoreOnAir";
        static constexpr std::string_view syncFineCorrection = "SyncFineCorrection";
        static constexpr std::string_view ndiFailover = "NdiFailover";
        static constexpr std::string_view gpuEncoderScale = "GpuEncoderScale";
        static constexpr std::string_view editorCenterOrigin = "EditorCenterOrigin";
        static constexpr std::string_view showClipTime = "ShowClipTime";
        static constexpr std::string_view clipTimeElapsed = "ClipTimeElapsed";
        static constexpr std::string_view clipTimeSource = "ClipTimeSource";
        static constexpr std::string_view soloOutputDevice = "SoloOutputDevice";
        static constexpr std::string_view soloVolume = "SoloVolume";
        static constexpr std::string_view preview3D = "Preview3D";
        static constexpr std::string_view program3D = "Program3D";
        static constexpr std::string_view led3DPerson = "Led3DPerson";
        static constexpr std::string_view serviceHost = "ServiceHost";
        static constexpr std::string_view serviceFallbackHost = "ServiceFallbackHost";
    };

    std::optional<std::string> lastProjectPath; // the project opened or saved last
    std::vector<std::string> recentProjects;    // newest first, at most 10 (see SettingsService::addRecent)
    std::shared_ptr<ProjectSettings> defaults = std::make_shared<ProjectSettings>(); // template of new projects
    double mainWindowWidth = 1500;
    double mainWindowHeight = 900;
    bool mainWindowMaximized = true;
    bool showDeckBars = true;
    bool verboseLogging = false; // FFmpeg log level "warning" when on, quiet when off
    bool checkForUpdates = true;
    bool showRecordWarning = true;
    bool autoSave = true;
    std::int64_t autoSaveMinutes = 5;
    std::optional<std::map<std::string, std::string>> shortcuts; // command id -> key chord; empty: built-in map
    std::string panelDock = "Bottom";                            // "Bottom", "Left" or "Right"
    double panelHeight = 250;
    double panelWidth = 420;
    bool apiEnabled = true;
    std::int64_t apiHttpPort = 8088;
    std::int64_t apiTcpPort = 8099;
    bool apiListenOnNetwork = false; // off: the control API answers this computer only
    // Asked of every HTTP request of the control API when set; a secret: never logged or shown in clear.
    std::optional<std::string> apiPassword;
    std::shared_ptr<EncodingSettings> encoding = std::make_shared<EncodingSettings>(); // recording and streaming
    // This computer's sync settings, kept as the JSON object text they were read as ("{}" when none). The
    // sync engine's settings record reads and writes this section.
    std::string sync = "{}";
    bool oscEnabled = false;
    std::int64_t oscPort = 7000;
    std::optional<std::string> oscFeedbackHost;
    std::int64_t oscFeedbackPort = 7001;
    bool compositionClickFires = false;
    std::string compositionCellSize = "M"; // "P", "M" or "G"
    std::int64_t compositionWarmClips = 8;
    bool compositionWaitFirstFrame = true;
    bool compositionLazyRuntimes = true;
    bool compositionRestoreOnAir = true;
    bool syncFineCorrection = true;
    bool ndiFailover = true;
    bool gpuEncoderScale = true;
    bool editorCenterOrigin = false;
    bool showClipTime = true;
    bool clipTimeElapsed = false;
    std::optional<std::string> clipTimeSource;
    std::optional<std::string> soloOutputDevice;
    double soloVolume = 1.0;
    bool preview3D = false;
    bool program3D = false;
    bool led3DPerson = true;
    // Host names of the maker's update and feedback service, in place of the build's; none: the build's.
    std::optional<std::string> serviceHost;
    std::optional<std::string> serviceFallbackHost;

    AppSettings() = default;
    AppSettings(AppSettings &&) = default;
    AppSettings &operator=(AppSettings &&) = default;
    // A copy would share the nested sections.
    AppSettings(const AppSettings &) = delete;
    AppSettings &operator=(const AppSettings &) = delete;

    // Every key read tolerantly: a missing, null or mistyped key keeps its default, a nested section that
    // cannot be read takes its fresh default. Nothing is clamped. Throws JsonDecodeError only when `value`
    // is not an object.
    static AppSettings fromJson(const Json &value);
    // Every field in key order; optional texts as null when empty, "Shortcuts" only when set.
    void toJson(JsonWriter &out) const;
};

} // namespace dorv
