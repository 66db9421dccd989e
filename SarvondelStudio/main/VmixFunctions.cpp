/*
 * Carries out vMix-style API function calls on the running show. `execute` turns the function name
 * into trimmed lowercase, answers the two sync takeover names itself, refuses everything else on a
 * slave, and otherwise runs `dispatch`. During `dispatch` the switcher's cue cause is set to the
 * API, so takes it triggers carry that cause. `dispatch` offers the name to the clip grid first,
 * then matches it against the supported functions; each returns no value on success, or a text
 * answer for the caller. Inputs are resolved by 1-based number, GUID or name, and recording and
 * streaming changes run later on the main thread.
 */
#include "SarvondelStudio/main/VmixFunctions.h"

#include "DorvCore/composition/CompositionApi.h"
#include "DorvCore/json/DotNetJson.h"
#include "DorvCore/model/MediaItem.h"
#include "DorvCore/model/TransitionSettings.h"
#include "DorvCore/util/TextTrim.h"
#include "DorvCore/wire/ApiParse.h"
#include "SarvondelStudio/cards/TimerViewModel.h"
#include "SarvondelStudio/encoding/EncodingViewModel.h"
#include "SarvondelStudio/encoding/StreamSlotViewModel.h"
#include "SarvondelStudio/engine/CompositionEngine.h"
#include "SarvondelStudio/main/MainViewModel.h"
#include "SarvondelStudio/medialist/MediaItemViewModel.h"
#include "SarvondelStudio/outputs/AuxOutputViewModel.h"
#include "SarvondelStudio/switcher/PlayerSlot.h"
#include "SarvondelStudio/switcher/SwitcherViewModel.h"

#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <charconv>

namespace dorv::VmixFunctions {

namespace {

using Row = std::shared_ptr<MediaItemViewModel>;

// An absent parameter gives no value, while a parameter present with an empty value gives an empty
// string.
std::optional<std::string> param(const ApiQuery &query, const char *name) {
    const auto found = query.find(name);
    if (found == query.end())
        return std::nullopt;
    return found->second;
}

// An absent parameter or a non-integer text gives no value, and the callers then skip their
// action.
std::optional<std::int64_t> intArg(const ApiQuery &query, const char *name) {
    const auto text = param(query, name);
    return text ? integer(*text) : std::nullopt;
}

// Runs `work` on the main thread later; the caller is answered at once.
void later(MainViewModel &main, std::function<void()> work) {
    // If the view model is destroyed before the zero-delay timer fires, the work is dropped.
    QPointer<MainViewModel> guard(&main);
    QTimer::singleShot(0, &main, [guard, work = std::move(work)] {
        if (guard)
            work();
    });
}

// Stops the stream slots one after another, each awaited before the next.
void stopSlotsInTurn(std::vector<std::shared_ptr<StreamSlotViewModel>> list, std::size_t index) {
    // Each stop's completion callback starts the next one. With three slots: slot 0 stops, its
    // callback stops slot 1, that one's stops slot 2, and index 3 then ends the chain.
    if (index >= list.size())
        return;
    auto slot = list[index];
    slot->stop([list = std::move(list), index]() mutable { stopSlotsInTurn(std::move(list), index + 1); });
}

// Only the program and preview decks are searched; an input on neither, or a null row, gives null.
PlayerSlot *deckOf(const SwitcherViewModel &switcher, const Row &row) {
    if (!row)
        return nullptr;
    if (switcher.program() && switcher.program()->item() == row)
        return switcher.program();
    if (switcher.preview() && switcher.preview()->item() == row)
        return switcher.preview();
    return nullptr;
}

const char *const inputNotFound = "Input not found.";

// Puts the resolved input on PREVIEW, or keeps what is there; an answer when there is nothing to take.
std::optional<std::string> previewForTake(MainViewModel &main, const Row &input) {
    SwitcherViewModel &switcher = *main.switcher;
    // Without an input, the take goes ahead only if preview already holds an item.
    if (input)
        switcher.loadPreview(input);
    else if (!switcher.preview() || !switcher.preview()->item())
        return std::string("No input on preview.");
    return std::nullopt;
}

std::optional<std::string> deckPlay(MainViewModel &main, const std::string &name, const Row &input) {
    SwitcherViewModel &switcher = *main.switcher;
    PlayerSlot *deck = deckOf(switcher, input);
    // For an input that is on no deck, play and restart want it playing, pause wants it stopped,
    // and playpause wants the opposite of now. The input is toggled only when its state differs
    // from that, and restart does not seek here.
    if (input && !deck) {
        const bool wanted = name == "play" || name == "restart" ? true
                            : name == "pause"                   ? false
                                                                : !input->isInputPlaying();
        if (input->isInputPlaying() != wanted)
            input->togglePlay();
        return std::nullopt;
    }
    // Without an input, the program deck is driven.
    if (!deck)
        deck = switcher.program();
    if (!deck)
        return std::nullopt;
    // While a grid composition is attached, direct play and pause are skipped. Playpause still
    // goes through the switcher, and restart still seeks.
    const bool gridFrame = switcher.composition != nullptr;
    if (name == "play") {
        if (!gridFrame) {
            deck->play();
        }
    } else if (name == "pause") {
        if (!gridFrame) {
            deck->pause();
        }
    } else if (name == "playpause") {
        switcher.togglePlayPause(deck);
    } else {
        // Restart: seek to the deck's in point, then play.
        switcher.seek(deck, deck->inMs());
        if (!gridFrame) {
            deck->play();
        }
    }
    return std::nullopt;
}

bool startsWith(std::string_view text, std::string_view prefix) {
    // `substr` clamps at the text's end, so a text shorter than the prefix compares unequal.
    return text.substr(0, prefix.size()) == prefix;
}

// The overlay function names: "overlayinput" + digit 1..4 + suffix.
std::optional<std::string_view> overlaySuffix(std::string_view name) {
    // For example, "overlayinput2in" has '2' at index 12 and the suffix "in". "overlayinput5"
    // gives no value, and "overlayinputalloff" ('a' at index 12) also gives none, so it reaches
    // its own branch further down.
    if (!startsWith(name, "overlayinput") || name.size() < 13 || name[12] < '1' || name[12] > '4')
        return std::nullopt;
    const std::string_view suffix = name.substr(13);
    // An empty suffix means toggle. The digit does not select anything in the handling below.
    if (suffix.empty() || suffix == "in" || suffix == "out" || suffix == "off")
        return suffix;
    return std::nullopt;
}

std::optional<std::string> dispatch(MainViewModel &main, const std::string &name, const ApiQuery &query,
                                    const std::string &asReceived) {
    SwitcherViewModel &switcher = *main.switcher;
    // Resolution happens only in the branches that call this.
    const auto input = [&] { return resolve(main, param(query, "input")); };

    // The grid's own functions, and the deck functions it refuses while it runs.
    {
        ApiParams params(query.begin(), query.end());
        std::optional<std::string> result;
        // When `tryRun` reports the name as handled, its result is the answer and nothing below
        // runs.
        if (main.composition && CompositionApi::tryRun(*main.composition, name, params, SyncEventCause::api, result))
            return result;
    }

    static const std::array<std::string_view, 7> cuts{"cut",      "cutdirect", "merge",   "stinger1",
                                                      "stinger2", "stinger3",  "stinger4"};
    static const std::array<std::string_view, 5> fades{"fade", "transition1", "transition2", "transition3",
                                                       "transition4"};
    // Every name in `cuts` is carried out as a plain cut.
    if (std::find(cuts.begin(), cuts.end(), name) != cuts.end()) {
        if (auto answer = previewForTake(main, input()))
            return answer;
        switcher.take(TransitionKind::cut, switcher.cueCause);
        return std::nullopt;
    }
    if (std::find(fades.begin(), fades.end(), name) != fades.end()) {
        if (auto answer = previewForTake(main, input()))
            return answer;
        // The length goes to this one take only: the project's default fade stays as it was and is not
        // marked changed (nor cut down to the operator's 10 s limit).
        const std::shared_ptr<TransitionSettings> &settings = switcher.transition();
        const auto duration = intArg(query, "duration");
        // With no duration, or one below 1, the take uses the project's fade. Example:
        // duration=500 with a project fade of 2000: the take runs at 500, then fadeMs is set back
        // to 2000.
        if (settings && duration && *duration >= 1) {
            const std::int64_t remembered = settings->fadeMs;
            settings->fadeMs = *duration;
            switcher.take(TransitionKind::fade, switcher.cueCause);
            settings->fadeMs = remembered;
        } else {
            switcher.take(TransitionKind::fade, switcher.cueCause);
        }
        return std::nullopt;
    }
    if (name == "previewinput") {
        const Row row = input();
        if (!row)
            return std::string(inputNotFound);
        switcher.loadPreview(row);
        return std::nullopt;
    }
    if (name == "previewinputnext") {
        main.selectNext();
        return std::nullopt;
    }
    if (name == "previewinputprevious") {
        main.selectPrevious();
        return std::nullopt;
    }
    if (name == "activeinput" || name == "quickplay") {
        const Row row = input();
        if (!row)
            return std::string(inputNotFound);
        switcher.loadPreview(row);
        const auto &transition = switcher.transition();
        // The take uses the project's default kind, or a fade when the switcher has no transition
        // settings.
        switcher.take(transition ? transition->defaultKind : TransitionKind::fade, switcher.cueCause);
        return std::nullopt;
    }
    if (name == "fadetoblack") {
        switcher.toggleFadeToBlack();
        return std::nullopt;
    }
    if (name == "stop") {
        switcher.stop();
        return std::nullopt;
    }
    // Example: "settransitionduration3" has 22 characters, with '3' at index 21. All four digits
    // write the same `fadeMs`, after clamping to the int range.
    if (startsWith(name, "settransitionduration") && name.size() == 22 && name[21] >= '1' && name[21] <= '4') {
        if (const auto value = intArg(query, "value"))
            main.fadeMs.set(int(std::clamp<std::int64_t>(*value, INT32_MIN, INT32_MAX)));
        return std::nullopt;
    }
    if (name == "play" || name == "pause" || name == "playpause" || name == "restart")
        return deckPlay(main, name, input());
    if (name == "setposition") {
        Row row = input();
        // Without an input, the program deck's item is used.
        if (!row && switcher.program())
            row = switcher.program()->item();
        PlayerSlot *deck = deckOf(switcher, row);
        if (!deck)
            return std::string("Input is not on a deck.");
        // A missing or non-integer value leaves the position as it was, without an error.
        if (const auto value = intArg(query, "value"))
            switcher.seek(deck, *value);
        return std::nullopt;
    }
    if (name == "loop" || name == "loopon" || name == "loopoff") {
        Row row = input();
        if (!row && switcher.program())
            row = switcher.program()->item();
        if (!row)
            return std::string(inputNotFound);
        // "loopon" and "loopoff" force the value; "loop" flips it.
        row->setLoop(name == "loopon" ? true : name == "loopoff" ? false : !row->loop());
        return std::nullopt;
    }
    if (const auto suffix = overlaySuffix(name)) {
        const Row row = input();
        if (*suffix == "out" || *suffix == "off") {
            // With no input named, every item's overlay is cleared.
            if (row)
                row->setIsOverlay(false);
            else
                for (const auto &item : main.items())
                    item->setIsOverlay(false);
            return std::nullopt;
        }
        if (!row)
            return std::string(inputNotFound);
        // "in" sets the overlay; the empty suffix flips it.
        row->setIsOverlay(*suffix == "in" ? true : !row->isOverlay());
        return std::nullopt;
    }
    if (name == "overlayinputalloff") {
        for (const auto &item : main.items())
            item->setIsOverlay(false);
        return std::nullopt;
    }
    if (name == "audio" || name == "audioon" || name == "audiooff") {
        const Row row = input();
        if (!row)
            return std::string(inputNotFound);
        row->setAudioOn(name == "audioon" ? true : name == "audiooff" ? false : !row->audioOn());
        return std::nullopt;
    }
    if (name == "setvolume") {
        const Row row = input();
        if (!row)
            return std::string(inputNotFound);
        if (const auto value = intArg(query, "value"))
            row->setVolume(double(std::clamp<std::int64_t>(*value, 0, 100)) / 100.0);
        return std::nullopt;
    }
    if (name == "setmastervolume") {
        if (const auto value = intArg(query, "value"))
            main.volume.set(int(std::clamp<std::int64_t>(*value, 0, 100)));
        return std::nullopt;
    }
    if (name == "mastermute" || name == "masteraudiooff") {
        main.mute.set(true);
        return std::nullopt;
    }
    if (name == "masterunmute" || name == "masteraudioon") {
        main.mute.set(false);
        return std::nullopt;
    }
    if (name == "masteraudio") {
        main.mute.set(!main.mute());
        return std::nullopt;
    }
    // Each deferred lambda holds its own copy of this pointer, so the encoding view model stays
    // alive until that lambda runs.
    const std::shared_ptr<EncodingViewModel> encoding = main.encoding;
    if (name == "startrecording") {
        // The state is checked now, and the toggle happens on a later turn.
        if (encoding && !encoding->isRecording())
            later(main, [encoding] { encoding->toggleRecordNow(); });
        return std::nullopt;
    }
    if (name == "stoprecording") {
        if (encoding && encoding->isRecording())
            later(main, [encoding] { encoding->stopRecord(); });
        return std::nullopt;
    }
    if (name == "startstoprecording") {
        if (encoding)
            later(main, [encoding] { encoding->toggleRecordNow(); });
        return std::nullopt;
    }
    if (name == "startstreaming" || name == "stopstreaming") {
        if (!encoding)
            return std::nullopt;
        const auto value = intArg(query, "value");
        const auto &streams = encoding->streams();
        // `value` picks a 0-based slot; with two slots, value=1 means `streams[1]`. When `value`
        // is absent or out of range, stop stops every slot in turn, and start toggles streaming
        // only when nothing is streaming.
        if (value && *value >= 0 && *value < std::int64_t(streams.size())) {
            auto slot = streams[std::size_t(*value)];
            if (name == "stopstreaming")
                later(main, [slot] { slot->stop(); });
            else if (!slot->isLive())
                later(main, [slot] { slot->start(true); });
        } else if (name == "stopstreaming") {
            later(main, [encoding] { stopSlotsInTurn(encoding->streams(), 0); });
        } else if (!encoding->isStreaming()) {
            later(main, [encoding] { encoding->toggleStreamNow(); });
        }
        return std::nullopt;
    }
    if (name == "startstopstreaming") {
        if (encoding)
            later(main, [encoding] { encoding->toggleStreamNow(); });
        return std::nullopt;
    }
    if (name == "fullscreen") {
        // "fullscreen" flips whether the output is active.
        main.isOutputActive.set(!main.isOutputActive());
        return std::nullopt;
    }
    if (name == "fullscreenon" || name == "fullscreenoff") {
        main.isOutputActive.set(name == "fullscreenon");
        return std::nullopt;
    }
    // Aux outputs: "value" names one by its number; without a number the fixed "Saída 2".
    if (name == "startexternal" || name == "stopexternal" || name == "startstopexternal") {
        std::shared_ptr<AuxOutputViewModel> output = main.aux;
        if (const auto number = intArg(query, "value")) {
            output = nullptr;
            // A number that matches no aux output leaves `output` null, and the function does
            // nothing, without an error.
            for (const auto &aux : main.auxOutputs())
                if (aux->number() == *number) {
                    output = aux;
                    break;
                }
        }
        if (!output)
            return std::nullopt;
        if (name == "startstopexternal")
            output->toggle();
        else
            output->isActive.set(name == "startexternal");
        return std::nullopt;
    }
    // An active timer that is not a TimerViewModel gives null, and the countdown functions then do
    // nothing.
    const auto timer = std::dynamic_pointer_cast<cards::TimerViewModel>(main.activeTimer());
    if (name == "startcountdown") {
        if (timer)
            timer->start();
        return std::nullopt;
    }
    if (name == "stopcountdown") {
        if (timer)
            timer->reset();
        return std::nullopt;
    }
    if (name == "pausecountdown") {
        if (timer) {
            timer->pause();
            timer->refresh();
        }
        return std::nullopt;
    }
    if (name == "setcountdown") {
        const auto value = param(query, "value");
        if (timer && value)
            if (const auto seconds = DotNetTimeSpan::parse(*value))
                timer->applyPreset(*seconds);
        return std::nullopt;
    }
    if (name == "setinputname") {
        const Row row = input();
        if (!row)
            return std::string(inputNotFound);
        if (const auto value = param(query, "value"))
            main.renameItem(row, *value);
        return std::nullopt;
    }
    if (name == "savepreset") {
        // A network request never opens a panel on the operator's screen.
        if (!main.projectPath())
            return std::string("Project has no file: save it on this computer first.");
        main.save(*main.projectPath(), false);
        return std::nullopt;
    }
    // The answer quotes the function as it was received, not the lowercased name.
    return "Function not supported: " + asReceived;
}

} // namespace

std::optional<std::int64_t> integer(std::string_view text) {
    // Only one leading '+' or '-' is accepted. Trailing text such as "12abc" fails because parsing
    // must reach the end, and a value outside int64 fails through from_chars.
    text = TextTrim::ascii(text, TextTrim::asciiBlanks); // a line break is part of the value
    if (text.empty())
        return std::nullopt;
    const bool negative = text.front() == '-';
    if (text.front() == '+' || negative)
        text.remove_prefix(1);
    // A lone sign, or a sign followed by another sign such as "+-5", is rejected.
    if (text.empty() || text.front() < '0' || text.front() > '9')
        return std::nullopt;
    // Digits of a negative value are read with their sign so that the lowest value still fits.
    const std::string digits = (negative ? "-" : "") + std::string(text);
    // Because the sign is kept, "-9223372036854775808" parses even though its magnitude does not
    // fit as a positive value.
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc() || end != digits.data() + digits.size())
        return std::nullopt;
    return value;
}

std::optional<Uuid> parseGuid(std::string_view text) {
    // One pair of braces or parentheses is removed; what is left must be 32 characters (no
    // hyphens) or 36 (hyphenated) before it goes to `ApiParse::guid`.
    if (text.size() >= 2 &&
        ((text.front() == '{' && text.back() == '}') || (text.front() == '(' && text.back() == ')')))
        text = text.substr(1, text.size() - 2);
    if (text.size() != 32 && text.size() != 36)
        return std::nullopt;
    return ApiParse::guid(text);
}

std::shared_ptr<MediaItemViewModel> resolve(const MainViewModel &main, const std::optional<std::string> &value) {
    if (!value)
        return nullptr;
    const std::string_view text = TextTrim::ascii(*value, TextTrim::asciiBlanks);
    if (text.empty())
        return nullptr;
    const auto &items = main.items();
    const bool numeric = [&] {
        std::string_view digits = text;
        if (digits.front() == '+' || digits.front() == '-')
            digits.remove_prefix(1);
        return !digits.empty() &&
               std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
    }();
    // A numeric text never falls through to the name search. For example, "3" gives `items[2]`,
    // while "0", "-1" or a number past the count gives null.
    if (numeric) {
        const auto n = integer(text);
        if (!n || *n < 1 || *n > std::int64_t(items.size()))
            return nullptr;
        return items[std::size_t(*n - 1)];
    }
    // A text in GUID form that matches no item gives null, without trying names.
    if (const auto id = parseGuid(text)) {
        for (const auto &row : items)
            if (row->model->id == *id)
                return row;
        return nullptr;
    }
    for (const auto &row : items)
        if (ApiParse::sameName(row->name(), text))
            return row;
    return nullptr;
}

std::optional<std::string> execute(MainViewModel &main, std::string_view function, const ApiQuery &query,
                                   const RemoteSyncState &sync) {
    const std::string name = TextTrim::asciiLowercased(ApiParse::trim(function));
    // Both sync takeover names are answered before the slave check, so a slave gets these answers
    // too.
    if (name == "synctakeover") {
        // Without a sync link this computer is standalone.
        return std::string("Este computador não é SLAVE.");
    }
    if (name == "synctakestream")
        return std::string("Nada para assumir: o outro computador não está transmitindo.");
    // The sync link's check is preferred when it is set; otherwise the view model's own gate
    // decides.
    const bool slave = sync.isSlaveLocked ? sync.isSlaveLocked() : main.isSlaveLocked();
    if (slave)
        return "Este computador é SLAVE de " + (sync.partnerName ? sync.partnerName() : std::string()) +
               ": envie os comandos ao master.";
    // Takes triggered during `dispatch` carry the API cause. Every path of `dispatch` returns, so
    // the cause is always set back to the operator afterwards.
    main.switcher->cueCause = SyncEventCause::api;
    std::optional<std::string> answer = dispatch(main, name, query, std::string(function));
    main.switcher->cueCause = SyncEventCause::operator_;
    return answer;
}

} // namespace dorv::VmixFunctions
