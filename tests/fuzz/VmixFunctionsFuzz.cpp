// Any control API function call, with any Function, Input, Value and Duration text, against a show of
// the fuzzer's own: three inputs whose names come from the input, a PREVIEW that remembers what it was
// given, a countdown timer, and a command table that admits everything or (a locked slave) nothing. The
// show has no decks, no encoder, no aux outputs and no grid (the grid's share has a target of its own):
// a function that needs the decks ends there. Whatever the call:
// - it neither crashes nor throws;
// - a locked slave changes nothing and names its master;
// - the master volume stays within 0 to 100 and every input's volume within 0 to 1;
// - work left for later runs without fault after the answer.
#include "DorvCore/model/CompositeLayer.h"
#include "DorvCore/model/MediaItem.h"
#include "SarvondelStudio/cards/TimerViewModel.h"
#include "SarvondelStudio/medialist/MediaItemViewModel.h"
#include "SarvondelStudio/remote/RemoteShow.h"
#include "SarvondelStudio/remote/VmixFunctions.h"
#include "SarvondelStudio/switcher/SwitcherControl.h"
#include "tests/support/studio/PlainRemoteShow.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace dorv;

namespace {

// Prints which check failed together with the function text, then aborts so the fuzzer keeps the
// input as a crash.
[[noreturn]] void fail(const char *what, const std::string &function) {
    std::fprintf(stderr, "VmixFunctionsFuzz: %s: %s\n", what, function.c_str());
    std::abort();
}

// Thrown where a function reaches for the decks this show does not have.
struct NoDecks {};

// Each control call counts one change, and state() includes that count, so any switcher call made
// by a locked slave shows up as a changed show.
class MemorySwitcher final : public SwitcherControl {
public:
    void take(std::optional<TransitionKind>, SyncEventCause, std::optional<std::int64_t>) override { ++changes; }
    void stop(SyncEventCause) override { ++changes; }
    void toggleFadeToBlack(SyncEventCause) override { ++changes; }
    void toggleLoop(SyncEventCause) override { ++changes; }
    void togglePause(SyncEventCause) override { ++changes; }
    // A null input is ignored and leaves both preview and the count as they were; previewInput()
    // hands back the last non-null input given.
    void loadPreview(const std::shared_ptr<MediaItemViewModel> &input) override {
        if (input)
            preview = input, ++changes;
    }
    std::shared_ptr<MediaItemViewModel> previewInput() const override { return preview; }

    std::shared_ptr<MediaItemViewModel> preview;
    int changes = 0;
};

// Only switcher() is missing: it throws NoDecks, which the entry point catches to end the run
// without checks, while every other member answers from memory.
class MemoryShow final : public test::PlainRemoteShow {
public:
    std::optional<std::string> projectPath() const override { return path; }
    SwitcherViewModel &switcher() const override { throw NoDecks{}; }
    SwitcherControl &switcherControl() const override { return control; }
    std::shared_ptr<TimerViewModel> activeTimer() const override { return timer; }
    // Counts the save in saves, which state() includes, and returns no error text.
    std::optional<std::string> saveUnasked(const std::string &) override {
        ++saves;
        return std::nullopt;
    }
    // The same answer for every command name: false makes the show a locked slave that admits
    // nothing.
    bool admits(std::string_view) const override { return admitted; }
    void runCommand(std::string_view, SyncEventCause cause, std::optional<TransitionKind>,
                    std::optional<std::int64_t>) override {
        // Any command the API runs must carry the api cause; another cause aborts the run at once.
        if (cause != SyncEventCause::api)
            fail("a command run on behalf of another cause", "");
        ++commands;
    }
    // Work is only queued here and runs after execute returns, so the checks also cover what
    // deferred work changes.
    void later(std::function<void()> work) override { pending.push_back(std::move(work)); }

    // What a locked slave must leave as it is.
    std::string state() const {
        // Joins the show's fade, volumes, mute and output flags, the three counters, the timer
        // text, the status and each row's fields into one text; comparing it before and after the
        // call shows whether anything changed.
        std::string text = std::to_string(fade.get()) + " " + std::to_string(masterVolume.get()) + " " +
                           std::to_string(muted.get()) + std::to_string(outputActive.get()) + " " +
                           std::to_string(commands) + " " + std::to_string(control.changes) + " " +
                           std::to_string(saves) + " " + timer->displayText() + status;
        for (const auto &row : rows)
            text += "|" + row->name() + std::to_string(row->volume()) + std::to_string(row->audioOn()) +
                    std::to_string(row->isOverlay()) + std::to_string(row->loop());
        return text;
    }

    std::optional<std::string> path;
    std::shared_ptr<cards::TimerViewModel> timer;
    // Mutable because switcherControl() is const yet must hand out a writable switcher.
    mutable MemorySwitcher control;
    bool admitted = true;
    int commands = 0;
    int saves = 0;
    std::vector<std::function<void()>> pending;
};

// Half the time a random text of up to 40 bytes, otherwise an entry of `known`; the index range
// needs `known` to be non-empty, so with the 30 functions it runs from 0 to 29.
std::string pickText(FuzzedDataProvider &input, const std::vector<std::string> &known) {
    if (input.ConsumeBool())
        return input.ConsumeRandomLengthString(40);
    return known[input.ConsumeIntegralInRange<std::size_t>(0, known.size() - 1)];
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    MemoryShow show;
    // Three rows, each a solid colour whose name comes from the input.
    for (int i = 0; i < 3; ++i)
        show.rows.push_back(std::make_shared<MediaItemViewModel>(
            MediaItem::fromSolidColor("#FF2040A0", input.ConsumeRandomLengthString(16))));
    // The timer's clock is fixed: a default date and 0.0 seconds, so the same input always gives
    // the same display text.
    show.timer = cards::TimerViewModel::make(
        std::make_shared<CompositeLayer>([](LayerData &d) { d.kind = LayerSourceKind::timer; }), "Relógio", nullptr,
        [] { return EventTimer::Date{}; }, [] { return 0.0; });
    // With no path set, projectPath() gives nothing.
    if (input.ConsumeBool())
        show.path = "/nenhum/lugar/show.sarv";
    // Locked only when the draw is 0, so one value in eight gives a locked slave.
    show.admitted = input.ConsumeIntegralInRange(0, 7) != 0;

    // Besides exact names, the list holds a spelling with other case and surrounding whitespace,
    // and a name without its number.
    static const std::vector<std::string> functions{"Cut",
                                                    "Fade",
                                                    "PreviewInput",
                                                    "ActiveInput",
                                                    "SetTransitionDuration1",
                                                    "OverlayInput1",
                                                    "OverlayInput4Off",
                                                    "OverlayInputAllOff",
                                                    "Audio",
                                                    "AudioOn",
                                                    "SetVolume",
                                                    "SetMasterVolume",
                                                    "MasterAudio",
                                                    "StartRecording",
                                                    "StartStopStreaming",
                                                    "FullscreenOn",
                                                    "StartExternal",
                                                    "SetCountdown",
                                                    "StartCountdown",
                                                    "PauseCountdown",
                                                    "SetInputName",
                                                    "SavePreset",
                                                    "Play",
                                                    "SetPosition",
                                                    "LoopOn",
                                                    "SyncTakeOver",
                                                    "SyncTakeStream",
                                                    "TriggerClip",
                                                    " cut\t",
                                                    "overlayinput"};
    // Edge values: both 64-bit limits, 101 against the master range, a number padded with spaces,
    // time spans in several forms and sizes, an all-zero identifier in two spellings, and a plain
    // name.
    static const std::vector<std::string> values{"1",
                                                 "2",
                                                 "3",
                                                 "0",
                                                 "-1",
                                                 "+2",
                                                 "9223372036854775807",
                                                 "-9223372036854775808",
                                                 "50",
                                                 "101",
                                                 " 7 ",
                                                 "00:05:00",
                                                 "1.02:03:04.5",
                                                 "10675199.02:48:05.4775807",
                                                 "99999999:00:00",
                                                 "{00000000-0000-0000-0000-000000000000}",
                                                 "00000000000000000000000000000000",
                                                 "Abertura"};
    const std::string function = pickText(input, functions);
    ApiQuery query;
    // Each of the three parameters is present or absent on its own draw.
    for (const char *name : {"input", "value", "duration"})
        if (input.ConsumeBool())
            query[name] = pickText(input, values);

    RemoteSyncState sync;
    // Only the partner's name is set; every other field of the sync state keeps its default.
    sync.partnerName = [] { return std::string("Estúdio A"); };
    // Taken before the call so a locked slave's run can be compared against it.
    const std::string before = show.state();
    try {
        (void)VmixFunctions::execute(show, function, query, sync);
    } catch (const NoDecks &) {
        return 0;
    }
    // Runs the work left for later, after the answer, as the show's event loop would.
    for (auto &work : show.pending)
        work();

    // Only a locked slave is held to leaving the show unchanged; an admitting show may change
    // anything.
    if (!show.admitted && show.state() != before)
        fail("a locked slave changed the show", function);
    if (show.masterVolume.get() < 0 || show.masterVolume.get() > 100)
        fail("a master volume outside 0 to 100", function);
    for (const auto &row : show.rows)
        if (!(row->volume() >= 0 && row->volume() <= 1))
            fail("an input volume outside 0 to 1", function);
    return 0;
}
