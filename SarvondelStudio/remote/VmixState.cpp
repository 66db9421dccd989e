/*
 * Builds the state answers of the control API from the show: an XML document covering inputs,
 * overlays, switcher, encoding, master audio, timer, aux outputs and sync link, a tally digit
 * string, and an activator list. Each answer takes a composition grid snapshot from
 * compositionSnapshot. When that grid is enabled, input state, preview and active numbers, tally
 * and activators come from the snapshot through CompositionApiState. Otherwise they come from the
 * switcher's program and preview decks. Input numbers are 1-based positions in show.items(), and 0
 * means no input.
 */
#include "SarvondelStudio/remote/VmixState.h"
#include "SarvondelStudio/remote/VmixFunctions.h"

#include "DorvCore/composition/CompositionApiState.h"
#include "DorvCore/json/DotNetJson.h"
#include "DorvCore/model/MediaItem.h"
#include "DorvCore/model/Project.h"
#include "DorvCore/util/Branding.h"
#include "DorvCore/wire/ApiNode.h"
#include "DorvCore/wire/XmlOut.h"
#include "SarvondelStudio/cards/TimerViewModel.h"
#include "SarvondelStudio/encoding/EncodingViewModel.h"
#include "SarvondelStudio/foundation/AppPaths.h"
#include "SarvondelStudio/grid/CompositionEngine.h"
#include "SarvondelStudio/medialist/MediaItemViewModel.h"
#include "SarvondelStudio/outputs/AuxOutputViewModel.h"
#include "SarvondelStudio/remote/RemoteShow.h"
#include "SarvondelStudio/switcher/PlayerSlot.h"
#include "SarvondelStudio/switcher/SwitcherViewModel.h"

#include <QDateTime>

#include <charconv>
#include <cmath>

namespace dorv::VmixState {

namespace {

// Booleans are written in the capitalised "True"/"False" spelling that every boolean attribute and
// element of the XML uses.
const char *truth(bool value) {
    return value ? "True" : "False";
}

// "%.2f" without the process locale.
std::string twoDecimals(double value) {
    // NaN or infinity prints as "0.00" rather than as to_chars' own text for those values; 0.456
    // becomes "0.46".
    if (!std::isfinite(value))
        value = 0;
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 2);
    return std::string(buffer, result.ptr);
}

// Maps a model to the type text of its input; a composite counts as "Colour" only when it is a
// generator, and a kind outside the switch also falls back to "Video".
const char *typeText(const MediaItem &model) {
    switch (model.kind) {
    case MediaKind::file:
        return "Video";
    case MediaKind::capture:
        return "Capture";
    case MediaKind::ndi:
        return "NDI";
    case MediaKind::image:
        return "Image";
    case MediaKind::audio:
        return "Audio";
    case MediaKind::composite:
        return model.isGenerator() ? "Colour" : "Video";
    }
    return "Video";
}

// Client libraries read the audio attributes on every Video, Capture, NDI and Audio input and reject
// the whole input list when one lacks them, so those types always carry them (a silent input with its
// defaults).
bool writesAudio(const char *type) {
    const std::string_view t(type);
    return t == "Video" || t == "Capture" || t == "NDI" || t == "Audio";
}

// Volume is taken on a 0..1 scale, clamped at 1 and rounded to a whole percent: 0.333 gives 33,
// and 1.7 gives 100. Zero, negatives and NaN all fail the test and give 0.
std::int64_t volumePercent(double volume) {
    if (!(volume > 0))
        return 0;
    return std::int64_t(std::nearbyint(std::min(volume, 1.0) * 100.0));
}

// The model's duration is in seconds and is truncated to milliseconds: 12.3456 s gives 12345. A
// non-finite result gives 0.
std::int64_t fileDurationMs(const MediaItem &model) {
    const double ms = model.duration * 1000.0;
    return std::isfinite(ms) ? std::int64_t(ms) : 0;
}

// Live and image inputs report "Running" whatever their deck or layer says.
bool liveType(const MediaItem &model) {
    return model.isLive() || model.isImage();
}

// A snapshot alone is not enough; the grid also has to be enabled. Even so, activators still reads
// layer activators from a disabled snapshot.
bool gridOn(const std::optional<CompositionApiSnapshot> &snapshot) {
    return snapshot && snapshot->enabled;
}

// The upper-most grid layer that plays input `number` (later layers lie above earlier ones), or null.
const CompositionApiLayer *layerPlaying(const CompositionApiSnapshot &snapshot, std::int64_t number) {
    for (auto layer = snapshot.layers.rbegin(); layer != snapshot.layers.rend(); ++layer)
        if (layer->input == number)
            return &*layer;
    return nullptr;
}

bool externalActive(const RemoteShow &show) {
    const auto aux = show.aux();
    return aux && aux->isActive();
}

const char *auxModeText(AuxView view) {
    switch (view) {
    case AuxView::multiview:
        return "Multiview";
    case AuxView::input:
        return "Input";
    case AuxView::program:
        return "Program";
    }
    return "Multiview";
}

// Fills one input element. Position, duration and state come from the grid layer playing it when
// the grid is on, or else from the deck holding it. When neither applies, the element falls back
// to position 0 and the file's own duration. Audio attributes follow only for the types
// writesAudio names.
void writeInput(XmlOut &out, const RemoteShow &show, const std::optional<CompositionApiSnapshot> &snapshot,
                const std::shared_ptr<MediaItemViewModel> &row, std::size_t index) {
    const MediaItem &model = *row->model;
    const std::string title = ApiNode::xmlChars(row->name());
    const char *type = typeText(model);
    std::string state;
    std::int64_t position = 0, duration = 0;
    const SwitcherViewModel &switcher = show.switcher();
    bool placed = false;
    if (gridOn(snapshot)) {
        // Grid layers name inputs by 1-based number, so list index 0 is looked up as input 1.
        if (const CompositionApiLayer *layer = layerPlaying(*snapshot, std::int64_t(index + 1))) {
            position = layer->positionMs;
            duration = layer->durationMs;
            state = liveType(model) ? "Running" : layer->state;
            placed = true;
        }
    } else {
        PlayerSlot *deck = nullptr;
        // Program is checked before preview, so a row held by both decks reports the program
        // deck's playhead.
        if (switcher.program() && switcher.program()->item() == row)
            deck = switcher.program();
        else if (switcher.preview() && switcher.preview()->item() == row)
            deck = switcher.preview();
        if (deck) {
            position = deck->positionMs();
            duration = deck->durationMs();
            state = liveType(model)     ? "Running"
                    : deck->isEnded()   ? "Completed"
                    : deck->isPlaying() ? "Running"
                                        : "Paused";
            placed = true;
        }
    }
    // When the grid is off and the row is on neither deck, state depends on the row's own playing
    // flag; when the grid is on and no layer plays it, the same fallback applies.
    if (!placed) {
        position = 0;
        duration = fileDurationMs(model);
        state = liveType(model) || row->isInputPlaying() ? "Running" : "Paused";
    }
    out.start("input");
    out.attr("key", model.id.toString());
    out.attr("number", std::to_string(index + 1));
    out.attr("type", type);
    out.attr("title", title);
    out.attr("shortTitle", title);
    out.attr("state", state);
    out.attr("position", std::to_string(position));
    out.attr("duration", std::to_string(duration));
    out.attr("loop", truth(row->loop()));
    if (writesAudio(type)) {
        // Both meter channels carry the same single peak value.
        const std::string meter = twoDecimals(row->peak());
        out.attr("muted", truth(row->muted()));
        out.attr("volume", std::to_string(volumePercent(row->volume())));
        out.attr("balance", "0");
        out.attr("solo", "False");
        // The row is put on the master bus "M" when its audio is on or it is on program; otherwise
        // the bus list is empty.
        out.attr("audiobusses", row->audioOn() || row->isProgram() ? "M" : "");
        out.attr("meterF1", meter);
        out.attr("meterF2", meter);
    }
    // The title is written both as attributes and as the element's text.
    out.string(title);
    out.end();
}

} // namespace

// Needs a project with settings that include composition settings, plus a composition engine.
// Without any of these it returns none, and every caller then falls back to the switcher.
std::optional<CompositionApiSnapshot> compositionSnapshot(const RemoteShow &show) {
    const auto project = show.project();
    CompositionEngine *grid = show.composition();
    if (!project || !project->settings || !project->settings->composition || !grid)
        return std::nullopt;
    return grid->apiSnapshot();
}

// Finds the item by pointer identity with a linear search. It returns "0" for a null pointer or an
// item not in the list; the third item gives "3".
std::string number(const std::vector<std::shared_ptr<MediaItemViewModel>> &items, const MediaItemViewModel *item) {
    if (!item)
        return "0";
    for (std::size_t i = 0; i < items.size(); ++i)
        if (items[i].get() == item)
            return std::to_string(i + 1);
    return "0";
}

// Without sync functions, the sync element shows a default status.
std::string buildXml(const RemoteShow &show) {
    return buildXml(show, RemoteSyncState());
}

std::string buildXml(const RemoteShow &show, const RemoteSyncState &sync) {
    const auto snapshot = compositionSnapshot(show);
    const auto &items = show.items();
    const SwitcherViewModel &switcher = show.switcher();
    XmlOut out;
    out.start("vmix");
    out.element("version", "27.0.0.1");
    out.element("edition", std::string(Branding::productName) + " " + AppPaths::appVersion());
    out.element("preset", show.projectPath().value_or(""));
    out.start("inputs");
    for (std::size_t i = 0; i < items.size(); ++i)
        writeInput(out, show, snapshot, items[i], i);
    out.end();
    out.start("overlays");
    // Takes the first four overlay items in list order, and the four overlay slots are always
    // written. With overlays at items 2 and 5, slot 1 reads "2", slot 2 reads "5", and slots 3 and
    // 4 are empty.
    std::vector<std::size_t> overlays;
    for (std::size_t i = 0; i < items.size() && overlays.size() < 4; ++i)
        if (items[i]->isOverlay())
            overlays.push_back(i + 1);
    for (std::size_t k = 0; k < 4; ++k) {
        out.start("overlay");
        out.attr("number", std::to_string(k + 1));
        if (k < overlays.size())
            out.string(std::to_string(overlays[k]));
        out.end();
    }
    out.end();
    const auto deckItem = [](PlayerSlot *deck) { return deck ? deck->item().get() : nullptr; };
    if (gridOn(snapshot)) {
        out.element("preview", std::to_string(CompositionApiState::previewInput(*snapshot)));
        out.element("active", std::to_string(CompositionApiState::activeInput(*snapshot)));
    } else {
        out.element("preview", number(items, deckItem(switcher.preview())));
        // An idle program reports active 0 even while the program deck still holds an item.
        out.element("active", switcher.isProgramIdle() ? "0" : number(items, deckItem(switcher.program())));
    }
    out.element("fadeToBlack", truth(switcher.isFadedToBlack()));
    out.start("transitions");
    // Always four transitions: number 1 is a Fade and the rest are Cuts, all with the show's one
    // fade duration.
    for (int n = 1; n <= 4; ++n) {
        out.start("transition");
        out.attr("number", std::to_string(n));
        out.attr("effect", n == 1 ? "Fade" : "Cut");
        out.attr("duration", std::to_string(show.fadeMs().get()));
        out.end();
    }
    out.end();
    const auto encoding = show.encoding();
    const bool recording = encoding && encoding->isRecording();
    const bool streaming = encoding && encoding->isStreaming();
    out.element("recording", truth(recording));
    out.element("external", truth(externalActive(show)));
    out.element("streaming", truth(streaming));
    out.element("playList", "False");
    out.element("multiCorder", "False");
    out.element("fullscreen", truth(show.isOutputActive().get()));
    out.start("audio");
    out.start("master");
    const std::string meter = twoDecimals(show.programPeak());
    out.attr("volume", std::to_string(show.volume().get()));
    out.attr("muted", truth(show.mute().get()));
    out.attr("meterF1", meter);
    out.attr("meterF2", meter);
    out.attr("headphonesVolume", "100");
    out.end();
    out.end();
    out.start("dynamic");
    // The dynamic element gets input1 only when the active timer is a TimerViewModel; otherwise it
    // stays empty.
    if (const auto timer = std::dynamic_pointer_cast<cards::TimerViewModel>(show.activeTimer()))
        out.element("input1", timer->displayText());
    out.end();
    out.start("auxOutputs");
    for (const auto &output : show.auxOutputs()) {
        out.start("auxOutput");
        out.attr("number", std::to_string(output->number()));
        out.attr("active", truth(output->isActive()));
        out.attr("mode", auxModeText(output->view()));
        out.attr("name", ApiNode::xmlChars(output->title()));
        out.end();
    }
    out.end();
    // An absent status function yields a default-constructed status, whose role and phase are then
    // written as they are.
    const SyncStatus status = sync.status ? sync.status() : SyncStatus();
    out.start("sync");
    out.attr("role", status.role == SyncRole::master  ? "Master"
                     : status.role == SyncRole::slave ? "Slave"
                                                      : "Independente");
    out.attr("state", std::string(DotNetEnum::name(status.phase)));
    out.attr("connected", truth(status.connected));
    out.attr("partner", ApiNode::xmlChars(status.partnerName));
    out.attr("partnerAddress", ApiNode::xmlChars(status.partnerAddress));
    out.attr("term", std::to_string(status.term));
    out.attr("promoted", truth(status.promoted));
    // promotedAt holds seconds since the epoch and is written as an ISO date in UTC; the attribute
    // is left out when it has no value.
    if (status.promotedAt)
        out.attr("since", QDateTime::fromSecsSinceEpoch(std::int64_t(*status.promotedAt), Qt::UTC)
                              .toString(Qt::ISODate)
                              .toStdString());
    out.attr("partnerStreaming", truth(status.partnerStreaming));
    out.end();
    // The grid's own XML is appended only when CompositionApiState::xml returns a node; with no
    // snapshot it receives a null pointer.
    if (const auto grid = CompositionApiState::xml(snapshot ? &*snapshot : nullptr))
        grid->write(out);
    out.end();
    return out.text();
}

// One digit per input: '1' for program unless the program is idle, '2' for preview, '0' otherwise,
// with program winning over preview. For three items with item 2 on program and item 3 on preview,
// the result is "012". When the grid is on, the string comes from the snapshot instead.
std::string tally(const RemoteShow &show, const std::optional<CompositionApiSnapshot> &snapshot) {
    const auto &items = show.items();
    if (gridOn(snapshot))
        return CompositionApiState::tally(*snapshot, std::int64_t(items.size()));
    const bool idle = show.switcher().isProgramIdle();
    std::string digits;
    digits.reserve(items.size());
    for (const auto &row : items)
        digits.push_back(row->isProgram() && !idle ? '1' : row->isPreview() ? '2' : '0');
    return digits;
}

// With the grid on, the list is CompositionApiState's activators plus an Overlay1 pair per input.
// With it off, each input gets Input, InputPreview, InputPlaying and Overlay1, followed by layer
// activators when a snapshot exists. Five show-wide activators always close the list.
std::vector<Activator> activators(const RemoteShow &show, const std::optional<CompositionApiSnapshot> &snapshot) {
    const auto &items = show.items();
    const SwitcherViewModel &switcher = show.switcher();
    std::vector<Activator> list;
    list.reserve(items.size() * 4 + 8);
    if (gridOn(snapshot)) {
        list = CompositionApiState::activators(*snapshot, std::int64_t(items.size()));
        for (std::size_t i = 0; i < items.size(); ++i)
            list.emplace_back("Overlay1 " + std::to_string(i + 1), items[i]->isOverlay() ? 1 : 0);
    } else {
        const bool idle = switcher.isProgramIdle();
        // InputPlaying follows the program deck's play state and, unlike Input, ignores whether
        // the program is idle.
        const bool programPlaying = switcher.program() && switcher.program()->isPlaying();
        for (std::size_t i = 0; i < items.size(); ++i) {
            const std::string n = std::to_string(i + 1);
            const auto &row = items[i];
            list.emplace_back("Input " + n, row->isProgram() && !idle ? 1 : 0);
            list.emplace_back("InputPreview " + n, row->isPreview() ? 1 : 0);
            list.emplace_back("InputPlaying " + n, row->isProgram() && programPlaying ? 1 : 0);
            list.emplace_back("Overlay1 " + n, row->isOverlay() ? 1 : 0);
        }
        if (snapshot)
            for (auto &pair : CompositionApiState::layerActivators(*snapshot))
                list.push_back(std::move(pair));
    }
    const auto encoding = show.encoding();
    list.emplace_back("Recording", encoding && encoding->isRecording() ? 1 : 0);
    list.emplace_back("Streaming", encoding && encoding->isStreaming() ? 1 : 0);
    list.emplace_back("FadeToBlack", switcher.isFadedToBlack() ? 1 : 0);
    list.emplace_back("Fullscreen", show.isOutputActive().get() ? 1 : 0);
    list.emplace_back("External", externalActive(show) ? 1 : 0);
    return list;
}

} // namespace dorv::VmixState
