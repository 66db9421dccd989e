/*
 * Reads and writes the application preferences as one JSON object through JsonReader and
 * JsonWriter. fromJson starts from a default-built AppSettings and overwrites a field only with
 * what the reader accepts, passing the current default as the fallback. Lists, maps and nested
 * sections go through three local helpers, each with its own rule for bad input. toJson writes
 * each key, substituting fresh defaults for null sections, and turns the sync text back into a
 * JSON object. Because sync is carried as text between the two, a read followed by a write keeps
 * it an object.
 */
#include "SarvondelStudio/foundation/AppSettings.h"

#include "DorvCore/json/DotNetJson.h"

namespace dorv {

namespace {

// A missing key, or one that is not an array, gives an empty list.
std::vector<std::string> stringList(const JsonReader &in, std::string_view key) {
    const Json *node = in.find(key);
    if (!node || !node->is_array())
        return {};
    std::vector<std::string> list;
    for (const auto &element : *node) {
        if (!element.is_string())
            return {}; // one element that is not a text empties the whole list
        list.push_back(element.get<std::string>());
    }
    return list;
}

// Unlike stringList, failure gives nullopt rather than an empty map, so the field stays unset; one
// value that is not a string makes the whole map fail.
std::optional<std::map<std::string, std::string>> stringMap(const JsonReader &in, std::string_view key) {
    const Json *node = in.find(key);
    if (!node || !node->is_object())
        return std::nullopt;
    std::map<std::string, std::string> map;
    for (const auto &[name, value] : node->items()) {
        if (!value.is_string())
            return std::nullopt;
        map[name] = value.get<std::string>();
    }
    return map;
}

// Never returns null: the section read from the key, or a fresh default object when the reader
// returns none.
template <typename T> std::shared_ptr<T> section(const JsonReader &in, std::string_view key) {
    if (auto read = in.optional<T>(key))
        return std::make_shared<T>(std::move(*read));
    return std::make_shared<T>();
}

} // namespace

AppSettings AppSettings::fromJson(const Json &value) {
    JsonReader in(value); // throws when value is no object
    // Every field starts at its declared default, so each read below passes that default as the
    // fallback for a missing or mistyped key.
    AppSettings s;
    s.lastProjectPath = in.optionalString(K::lastProjectPath);
    s.recentProjects = stringList(in, K::recentProjects);
    s.defaults = section<ProjectSettings>(in, K::defaults);
    s.mainWindowWidth = in.readDouble(K::mainWindowWidth, s.mainWindowWidth);
    s.mainWindowHeight = in.readDouble(K::mainWindowHeight, s.mainWindowHeight);
    s.mainWindowMaximized = in.readBool(K::mainWindowMaximized, s.mainWindowMaximized);
    s.showDeckBars = in.readBool(K::showDeckBars, s.showDeckBars);
    s.verboseLogging = in.readBool(K::verboseLogging, s.verboseLogging);
    s.checkForUpdates = in.readBool(K::checkForUpdates, s.checkForUpdates);
    s.showRecordWarning = in.readBool(K::showRecordWarning, s.showRecordWarning);
    s.autoSave = in.readBool(K::autoSave, s.autoSave);
    s.autoSaveMinutes = in.readInt(K::autoSaveMinutes, s.autoSaveMinutes);
    s.shortcuts = stringMap(in, K::shortcuts);
    s.panelDock = in.readString(K::panelDock, s.panelDock);
    s.panelHeight = in.readDouble(K::panelHeight, s.panelHeight);
    s.panelWidth = in.readDouble(K::panelWidth, s.panelWidth);
    s.apiEnabled = in.readBool(K::apiEnabled, s.apiEnabled);
    s.apiHttpPort = in.readInt(K::apiHttpPort, s.apiHttpPort);
    s.apiTcpPort = in.readInt(K::apiTcpPort, s.apiTcpPort);
    s.apiListenOnNetwork = in.readBool(K::apiListenOnNetwork, s.apiListenOnNetwork);
    s.apiPassword = in.optionalString(K::apiPassword);
    s.encoding = section<EncodingSettings>(in, K::encoding);
    // The Sync object is kept as its JSON text via DotNetJson::write; a missing key or anything
    // but an object leaves the default "{}".
    if (const Json *sync = in.find(K::sync); sync && sync->is_object())
        s.sync = DotNetJson::write(*sync, false);
    s.oscEnabled = in.readBool(K::oscEnabled, s.oscEnabled);
    s.oscPort = in.readInt(K::oscPort, s.oscPort);
    s.oscFeedbackHost = in.optionalString(K::oscFeedbackHost);
    s.oscFeedbackPort = in.readInt(K::oscFeedbackPort, s.oscFeedbackPort);
    s.compositionClickFires = in.readBool(K::compositionClickFires, s.compositionClickFires);
    s.compositionCellSize = in.readString(K::compositionCellSize, s.compositionCellSize);
    s.compositionWarmClips = in.readInt(K::compositionWarmClips, s.compositionWarmClips);
    s.compositionWaitFirstFrame = in.readBool(K::compositionWaitFirstFrame, s.compositionWaitFirstFrame);
    s.compositionLazyRuntimes = in.readBool(K::compositionLazyRuntimes, s.compositionLazyRuntimes);
    s.compositionRestoreOnAir = in.readBool(K::compositionRestoreOnAir, s.compositionRestoreOnAir);
    s.syncFineCorrection = in.readBool(K::syncFineCorrection, s.syncFineCorrection);
    s.ndiFailover = in.readBool(K::ndiFailover, s.ndiFailover);
    s.gpuEncoderScale = in.readBool(K::gpuEncoderScale, s.gpuEncoderScale);
    s.editorCenterOrigin = in.readBool(K::editorCenterOrigin, s.editorCenterOrigin);
    s.showClipTime = in.readBool(K::showClipTime, s.showClipTime);
    s.clipTimeElapsed = in.readBool(K::clipTimeElapsed, s.clipTimeElapsed);
    s.clipTimeSource = in.optionalString(K::clipTimeSource);
    s.soloOutputDevice = in.optionalString(K::soloOutputDevice);
    s.soloVolume = in.readDouble(K::soloVolume, s.soloVolume);
    s.preview3D = in.readBool(K::preview3D, s.preview3D);
    s.program3D = in.readBool(K::program3D, s.program3D);
    s.led3DPerson = in.readBool(K::led3DPerson, s.led3DPerson);
    s.serviceHost = in.optionalString(K::serviceHost);
    s.serviceFallbackHost = in.optionalString(K::serviceFallbackHost);
    return s;
}

void AppSettings::toJson(JsonWriter &out) const {
    // With false as the last argument, an absent value is still written, as null; clipTimeSource
    // below is the one call passing true.
    out.encodeMaybe(K::lastProjectPath, lastProjectPath, false);
    out.encodeValue(K::recentProjects, recentProjects);
    // A null section pointer still writes a default object, so the key is always present and reads
    // back as a section.
    if (defaults)
        out.encodeValue(K::defaults, *defaults);
    else
        out.encodeValue(K::defaults, ProjectSettings());
    out.encodeDouble(K::mainWindowWidth, mainWindowWidth);
    out.encodeDouble(K::mainWindowHeight, mainWindowHeight);
    out.encode(K::mainWindowMaximized, mainWindowMaximized);
    out.encode(K::showDeckBars, showDeckBars);
    out.encode(K::verboseLogging, verboseLogging);
    out.encode(K::checkForUpdates, checkForUpdates);
    out.encode(K::showRecordWarning, showRecordWarning);
    out.encode(K::autoSave, autoSave);
    out.encode(K::autoSaveMinutes, autoSaveMinutes);
    // Only a set map writes the key, so unset shortcuts read back as unset; slot returns the key's
    // JSON node, replaced here by an object with one string per command.
    if (shortcuts) {
        Json &map = out.slot(K::shortcuts);
        map = Json::object();
        for (const auto &[command, chord] : *shortcuts)
            map[command] = chord;
    }
    out.encode(K::panelDock, panelDock);
    out.encodeDouble(K::panelHeight, panelHeight);
    out.encodeDouble(K::panelWidth, panelWidth);
    out.encode(K::apiEnabled, apiEnabled);
    out.encode(K::apiHttpPort, apiHttpPort);
    out.encode(K::apiTcpPort, apiTcpPort);
    out.encode(K::apiListenOnNetwork, apiListenOnNetwork);
    out.encodeMaybe(K::apiPassword, apiPassword, false);
    if (encoding)
        out.encodeValue(K::encoding, *encoding);
    else
        out.encodeValue(K::encoding, EncodingSettings());
    // The sync text is parsed back into an object; text that fails to parse, or parses to anything
    // other than an object, is written as {}, so the key always holds an object.
    Json &syncSlot = out.slot(K::sync);
    try {
        syncSlot = DotNetJson::parse(sync);
    } catch (const JsonDecodeError &) {
        syncSlot = Json::object();
    }
    if (!syncSlot.is_object())
        syncSlot = Json::object();
    out.encode(K::oscEnabled, oscEnabled);
    out.encode(K::oscPort, oscPort);
    out.encodeMaybe(K::oscFeedbackHost, oscFeedbackHost, false);
    out.encode(K::oscFeedbackPort, oscFeedbackPort);
    out.encode(K::compositionClickFires, compositionClickFires);
    out.encode(K::compositionCellSize, compositionCellSize);
    out.encode(K::compositionWarmClips, compositionWarmClips);
    out.encode(K::compositionWaitFirstFrame, compositionWaitFirstFrame);
    out.encode(K::compositionLazyRuntimes, compositionLazyRuntimes);
    out.encode(K::compositionRestoreOnAir, compositionRestoreOnAir);
    out.encode(K::syncFineCorrection, syncFineCorrection);
    out.encode(K::ndiFailover, ndiFailover);
    out.encode(K::gpuEncoderScale, gpuEncoderScale);
    out.encode(K::editorCenterOrigin, editorCenterOrigin);
    out.encode(K::showClipTime, showClipTime);
    out.encode(K::clipTimeElapsed, clipTimeElapsed);
    // The clip clock's own default ("Selected") is stored as the key's absence, not as null.
    out.encodeMaybe(K::clipTimeSource, clipTimeSource, true);
    out.encodeMaybe(K::soloOutputDevice, soloOutputDevice, false);
    out.encodeDouble(K::soloVolume, soloVolume);
    out.encode(K::preview3D, preview3D);
    out.encode(K::program3D, program3D);
    out.encode(K::led3DPerson, led3DPerson);
    out.encodeMaybe(K::serviceHost, serviceHost, false);
    out.encodeMaybe(K::serviceFallbackHost, serviceFallbackHost, false);
}

} // namespace dorv
