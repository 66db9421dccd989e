/*
 * Turns one API function name and its parameters into an action on the show, giving back nothing
 * on success or a text that is the answer. execute trims and lower-cases the name and handles the
 * two sync functions itself. It refuses what the show does not admit, then hands the rest to
 * dispatch. dispatch lets the grid try the name first and then looks it up in a table of
 * functions. Each function gets a Call holding the show, the query and the lower-case name, and
 * finds its input through resolve, which shares integer and parseGuid with the rest.
 */
#include "SarvondelStudio/remote/VmixFunctions.h"

#include "DorvCore/composition/CompositionApi.h"
#include "DorvCore/json/DotNetJson.h"
#include "DorvCore/model/MediaItem.h"
#include "DorvCore/model/ShortcutCommands.h"
#include "DorvCore/model/TransitionSettings.h"
#include "DorvCore/util/TextTrim.h"
#include "DorvCore/wire/ApiParse.h"
#include "DorvCore/wire/TextBounds.h"
#include "SarvondelStudio/cards/TimerViewModel.h"
#include "SarvondelStudio/encoding/EncodingViewModel.h"
#include "SarvondelStudio/encoding/StreamSlotViewModel.h"
#include "SarvondelStudio/grid/CompositionEngine.h"
#include "SarvondelStudio/medialist/MediaItemViewModel.h"
#include "SarvondelStudio/outputs/AuxOutputViewModel.h"
#include "SarvondelStudio/remote/RemoteShow.h"
#include "SarvondelStudio/switcher/PlayerSlot.h"
#include "SarvondelStudio/switcher/SwitcherViewModel.h"

#include <algorithm>
#include <charconv>
#include <map>

namespace dorv::VmixFunctions {

namespace {

using Row = std::shared_ptr<MediaItemViewModel>;

// The query's keys are lower case, so `name` must be given in lower case too; the value is
// returned as a copy.
std::optional<std::string> param(const ApiQuery &query, const char *name) {
    const auto found = query.find(name);
    if (found == query.end())
        return std::nullopt;
    return found->second;
}

// A missing parameter and text that is not a whole integer both give nullopt, so "value=abc" acts
// as if no value were sent.
std::optional<std::int64_t> intArg(const ApiQuery &query, const char *name) {
    const auto text = param(query, name);
    return text ? integer(*text) : std::nullopt;
}

// A refusal of a request that asks nobody: the answer, and the status line (also when it says again what
// it said before).
std::optional<std::string> refused(RemoteShow &show, std::optional<std::string> refusal) {
    if (refusal)
        show.setStatus(*refusal);
    return refusal;
}

// Stops the stream slots one after another, each awaited before the next.
void stopSlotsInTurn(std::vector<std::shared_ptr<StreamSlotViewModel>> list, std::size_t index) {
    // Each stop's completion callback starts the next slot, carrying the list along by move. With
    // three slots, slot 0 is stopped, its callback stops slot 1, and so on; index 3 ends the
    // chain. An empty list does nothing.
    if (index >= list.size())
        return;
    auto slot = list[index];
    slot->stop([list = std::move(list), index]() mutable { stopSlotsInTurn(std::move(list), index + 1); });
}

// An input counts as on a deck only when PROGRAM or PREVIEW holds that very row; an input on
// neither, or a null row, gives null.
PlayerSlot *deckOf(const SwitcherViewModel &switcher, const Row &row) {
    if (!row)
        return nullptr;
    if (switcher.program() && switcher.program()->item() == row)
        return switcher.program();
    if (switcher.preview() && switcher.preview()->item() == row)
        return switcher.preview();
    return nullptr;
}

// One call of an API function: the show, the request's parameters and the function's name in lower
// case (one function serves several names).
struct Call {
    // The members are references, so a Call must not outlive the show, query and name it was built
    // from; dispatch builds it only for the length of one function call.
    RemoteShow &show;
    const ApiQuery &query;
    const std::string &name;

    // A missing, blank or unmatched "input" parameter gives null; see resolve for the matching
    // order.
    Row input() const { return resolve(show, param(query, "input")); }
    // The input the parameter names, else the one on PROGRAM.
    Row inputOrProgram() const {
        Row row = input();
        if (!row && switcher().program())
            row = switcher().program()->item();
        return row;
    }
    std::optional<std::int64_t> value() const { return intArg(query, "value"); }
    SwitcherViewModel &switcher() const { return show.switcher(); }
    // The switcher the command table drives.
    SwitcherControl &control() const { return show.switcherControl(); }
    // Runs a shortcut command through the command table, on behalf of the API.
    void run(std::string_view id, std::optional<TransitionKind> kind = std::nullopt,
             std::optional<std::int64_t> fadeMs = std::nullopt) const {
        // Every command from here is marked with the API as its cause.
        show.runCommand(id, SyncEventCause::api, kind, fadeMs);
    }
    // "on" and "off" forms of a flag's function; the bare name toggles `current`.
    bool flag(std::string_view on, std::string_view off, bool current) const {
        // For example, "loopon" gives true and "loopoff" gives false whatever `current` is, while
        // "loop" with `current` true gives false.
        return name == on ? true : name == off ? false : !current;
    }
};

using Answer = std::optional<std::string>;
using Function = Answer (*)(const Call &);

const char *const inputNotFound = "Input not found.";

// Puts the resolved input on PREVIEW, or keeps what is there; an answer when there is nothing to take.
Answer previewForTake(const Call &call) {
    // A named input that is not found is treated like no input at all: the take then uses whatever
    // is already on PREVIEW.
    if (const Row row = call.input())
        call.control().loadPreview(row);
    else if (!call.control().previewInput())
        return std::string("No input on preview.");
    return std::nullopt;
}

Answer cut(const Call &call) {
    if (auto answer = previewForTake(call))
        return answer;
    call.run(ShortcutCommands::cut);
    return std::nullopt;
}

Answer fade(const Call &call) {
    if (auto answer = previewForTake(call))
        return answer;
    // The length goes to this one take only: the project's default fade stays as it was and is not marked
    // changed (nor cut down to the operator's 10 s limit).
    call.run(ShortcutCommands::take, TransitionKind::fade, intArg(call.query, "duration"));
    return std::nullopt;
}

Answer previewInput(const Call &call) {
    const Row row = call.input();
    if (!row)
        return std::string(inputNotFound);
    call.control().loadPreview(row);
    return std::nullopt;
}

// Runs the shortcut command of that id, with no parameter of its own.
template <const std::string_view &id> Answer command(const Call &call) {
    call.run(id);
    return std::nullopt;
}

// The input on PREVIEW, then a take with the default transition.
Answer activeInput(const Call &call) {
    // An input that is not found ends here with its answer, and no take runs.
    if (auto answer = previewInput(call))
        return answer;
    call.run(ShortcutCommands::take);
    return std::nullopt;
}

Answer setTransitionDuration(const Call &call) {
    // All four "settransitionduration" names set the same single fade length. A value past the int
    // range is cut to it, so 5000000000 becomes INT32_MAX; a missing value changes nothing.
    if (const auto value = call.value())
        call.show.fadeMs().set(int(std::clamp<std::int64_t>(*value, INT32_MIN, INT32_MAX)));
    return std::nullopt;
}

Answer deckPlay(const Call &call) {
    const std::string &name = call.name;
    const Row input = call.input();
    SwitcherViewModel &switcher = call.switcher();
    PlayerSlot *deck = deckOf(switcher, input);
    // An input that is on neither deck has its own playback set. "playpause" gives the opposite of
    // its current state, and togglePlay runs only when the state must change.
    if (input && !deck) {
        const bool wanted = name == "play" || name == "restart" ? true
                            : name == "pause"                   ? false
                                                                : !input->isInputPlaying();
        if (input->isInputPlaying() != wanted)
            input->togglePlay();
        return std::nullopt;
    }
    // Without a usable input, and for an input on a deck, the function acts on the PROGRAM deck,
    // or on nothing when it is empty.
    if (!deck)
        deck = switcher.program();
    if (!deck)
        return std::nullopt;
    // While a grid composition is set, plain play and pause leave the deck alone; "playpause" and
    // "restart" still go through the switcher.
    const bool gridFrame = switcher.composition() != nullptr;
    if (name == "play") {
        if (!gridFrame)
            deck->play();
    } else if (name == "pause") {
        if (!gridFrame)
            deck->pause();
    } else if (name == "playpause") {
        switcher.togglePlayPause(deck, SyncEventCause::api);
    } else {
        // "restart" seeks to the deck's in point before playing.
        switcher.seek(deck, deck->inMs(), SyncEventCause::api);
        if (!gridFrame)
            deck->play();
    }
    return std::nullopt;
}

Answer setPosition(const Call &call) {
    // Unlike the play functions, an input that is not on a deck is refused here rather than played
    // by itself.
    PlayerSlot *deck = deckOf(call.switcher(), call.inputOrProgram());
    if (!deck)
        return std::string("Input is not on a deck.");
    if (const auto value = call.value())
        call.switcher().seek(deck, *value, SyncEventCause::api);
    return std::nullopt;
}

Answer loop(const Call &call) {
    const Row row = call.inputOrProgram();
    if (!row)
        return std::string(inputNotFound);
    call.switcher().setItemLoop(row, call.flag("loopon", "loopoff", row->loop()), SyncEventCause::api);
    return std::nullopt;
}

void overlaysOff(const Call &call) {
    for (const auto &item : call.show.items())
        item->setIsOverlay(false);
}

// "overlayinput" + a digit 1 to 4, then nothing (toggle), "in", "out" or "off".
Answer overlay(const Call &call) {
    // The first 13 characters are "overlayinput" and its digit, so "overlayinput2out" leaves
    // "out". The digit itself is never read: all four numbers act alike.
    const std::string_view suffix = std::string_view(call.name).substr(13);
    const Row row = call.input();
    // "out" or "off" without a usable input turns the overlay off on every input.
    if (suffix == "out" || suffix == "off") {
        if (row)
            row->setIsOverlay(false);
        else
            overlaysOff(call);
        return std::nullopt;
    }
    if (!row)
        return std::string(inputNotFound);
    // "in" sets the overlay; the bare name toggles it.
    row->setIsOverlay(suffix == "in" ? true : !row->isOverlay());
    return std::nullopt;
}

Answer overlayAllOff(const Call &call) {
    overlaysOff(call);
    return std::nullopt;
}

Answer audio(const Call &call) {
    const Row row = call.input();
    if (!row)
        return std::string(inputNotFound);
    row->setAudioOn(call.flag("audioon", "audiooff", row->audioOn()));
    return std::nullopt;
}

Answer setVolume(const Call &call) {
    const Row row = call.input();
    if (!row)
        return std::string(inputNotFound);
    if (const auto value = call.value())
        row->setVolume(double(std::clamp<std::int64_t>(*value, 0, 100)) / 100.0);
    return std::nullopt;
}

Answer setMasterVolume(const Call &call) {
    if (const auto value = call.value())
        call.show.volume().set(int(std::clamp<std::int64_t>(*value, 0, 100)));
    return std::nullopt;
}

Answer muteOn(const Call &call) {
    call.show.mute().set(true);
    return std::nullopt;
}

Answer muteOff(const Call &call) {
    call.show.mute().set(false);
    return std::nullopt;
}

// Recording and streaming from a remote caller ask nobody: a refusal is the answer and the status line.
Answer recording(const Call &call) {
    const std::shared_ptr<EncodingViewModel> encoding = call.show.encoding();
    if (!encoding)
        return std::nullopt;
    // "startstoprecording" starts only when nothing records; otherwise, like "stoprecording", it
    // stops.
    const bool start = call.name == "startrecording" || (call.name == "startstoprecording" && !encoding->isRecording());
    if (start) {
        if (!encoding->isRecording())
            return refused(call.show, encoding->startRecord(false, std::nullopt, ""));
        return std::nullopt;
    }
    // Also a recording still starting: it is abandoned and records nothing.
    if (encoding->isRecording() || encoding->recordBusy())
        encoding->stopRecord();
    return std::nullopt;
}

Answer streaming(const Call &call) {
    const std::shared_ptr<EncodingViewModel> encoding = call.show.encoding();
    if (!encoding)
        return std::nullopt;
    RemoteShow &show = call.show;
    // The toggle looks at all streams together: when any streams, every slot is stopped in turn,
    // else all are started.
    if (call.name == "startstopstreaming") {
        if (encoding->isStreaming())
            show.later([encoding] { stopSlotsInTurn(encoding->streams(), 0); });
        else
            return refused(show, encoding->startStreams(false));
        return std::nullopt;
    }
    const bool stop = call.name == "stopstreaming";
    const auto value = call.value();
    const auto &streams = encoding->streams();
    // A value in range picks one slot, counted from 0. Any other value, or none, means all slots:
    // with two slots, "value=5" stops both, or starts them when none streams.
    if (value && *value >= 0 && *value < std::int64_t(streams.size())) {
        auto slot = streams[std::size_t(*value)];
        if (stop)
            show.later([slot] { slot->stop(); });
        else if (!slot->isLive())
            return refused(show, slot->start(false));
    } else if (stop) {
        show.later([encoding] { stopSlotsInTurn(encoding->streams(), 0); });
    } else if (!encoding->isStreaming()) {
        return refused(show, encoding->startStreams(false));
    }
    return std::nullopt;
}

Answer fullscreen(const Call &call) {
    call.show.isOutputActive().set(call.flag("fullscreenon", "fullscreenoff", call.show.isOutputActive().get()));
    return std::nullopt;
}

// Aux outputs: "value" names one by its number; without a number the fixed "Saída 2".
Answer external(const Call &call) {
    // A value that matches no aux output's number leaves no output, and the function then does
    // nothing.
    std::shared_ptr<AuxOutputViewModel> output = call.show.aux();
    if (const auto number = call.value()) {
        output = nullptr;
        for (const auto &aux : call.show.auxOutputs())
            if (aux->number() == *number) {
                output = aux;
                break;
            }
    }
    if (!output)
        return std::nullopt;
    if (call.name == "startstopexternal")
        output->toggle();
    else
        output->isActive.set(call.name == "startexternal");
    return std::nullopt;
}

// The timer chosen on the Timer page; the countdown functions do nothing without one.
Answer countdown(const Call &call) {
    // A timer of another type counts as no timer.
    const auto timer = std::dynamic_pointer_cast<cards::TimerViewModel>(call.show.activeTimer());
    if (!timer)
        return std::nullopt;
    if (call.name == "startcountdown") {
        timer->start();
    } else if (call.name == "stopcountdown") {
        timer->reset();
    } else if (call.name == "pausecountdown") {
        timer->pause();
        timer->refresh();
    } else if (const auto value = param(call.query, "value")) {
        if (const auto seconds = DotNetTimeSpan::parse(*value))
            timer->applyPreset(*seconds);
    }
    return std::nullopt;
}

Answer setInputName(const Call &call) {
    const Row row = call.input();
    if (!row)
        return std::string(inputNotFound);
    const auto value = param(call.query, "value");
    // The length is checked before any rename, so a too-long name changes nothing. A missing value
    // renames nothing and answers nothing.
    if (value && !TextBounds::fits(*value, TextBounds::nameChars))
        return "Value too long: a name holds at most " + std::to_string(TextBounds::nameChars) + " characters.";
    if (value)
        call.show.renameItem(row, *value);
    return std::nullopt;
}

Answer savePreset(const Call &call) {
    // A network request never opens a panel on the operator's screen.
    const auto path = call.show.projectPath();
    if (!path)
        return std::string("Project has no file: save it on this computer first.");
    // The result of the save is passed on as the answer.
    return call.show.saveUnasked(*path);
}

// The functions by their lower-case names.
const std::map<std::string, Function, std::less<>> &functions() {
    // The table is built once, on the first call; std::less<> lets find take the name without
    // building another string.
    static const auto table = [] {
        std::map<std::string, Function, std::less<>> names;
        const auto add = [&names](std::initializer_list<std::string_view> list, Function function) {
            for (std::string_view name : list)
                names.emplace(name, function);
        };
        add({"cut", "cutdirect", "merge", "stinger1", "stinger2", "stinger3", "stinger4"}, cut);
        add({"fade", "transition1", "transition2", "transition3", "transition4"}, fade);
        add({"previewinput"}, previewInput);
        add({"previewinputnext"}, command<ShortcutCommands::selectNext>);
        add({"previewinputprevious"}, command<ShortcutCommands::selectPrevious>);
        add({"activeinput", "quickplay"}, activeInput);
        add({"fadetoblack"}, command<ShortcutCommands::fadeToBlack>);
        add({"stop"}, command<ShortcutCommands::stop>);
        add({"settransitionduration1", "settransitionduration2", "settransitionduration3", "settransitionduration4"},
            setTransitionDuration);
        add({"play", "pause", "playpause", "restart"}, deckPlay);
        add({"setposition"}, setPosition);
        add({"loop", "loopon", "loopoff"}, loop);
        // Sixteen names: each digit with the bare toggle form and the "in", "out" and "off" forms,
        // all served by overlay.
        for (const char number : {'1', '2', '3', '4'})
            for (const char *suffix : {"", "in", "out", "off"})
                names.emplace(std::string("overlayinput") + number + suffix, overlay);
        add({"overlayinputalloff"}, overlayAllOff);
        add({"audio", "audioon", "audiooff"}, audio);
        add({"setvolume"}, setVolume);
        add({"setmastervolume"}, setMasterVolume);
        add({"mastermute", "masteraudiooff"}, muteOn);
        add({"masterunmute", "masteraudioon"}, muteOff);
        add({"masteraudio"}, command<ShortcutCommands::mute>);
        add({"startrecording", "stoprecording", "startstoprecording"}, recording);
        add({"startstreaming", "stopstreaming", "startstopstreaming"}, streaming);
        add({"fullscreen", "fullscreenon", "fullscreenoff"}, fullscreen);
        add({"startexternal", "stopexternal", "startstopexternal"}, external);
        add({"startcountdown", "stopcountdown", "pausecountdown", "setcountdown"}, countdown);
        add({"setinputname"}, setInputName);
        add({"savepreset"}, savePreset);
        return names;
    }();
    return table;
}

Answer dispatch(RemoteShow &show, const std::string &name, const ApiQuery &query, const std::string &asReceived) {
    // The grid's own functions, and the deck functions it refuses while it runs.
    {
        // The grid's parameters are a copy in its own container type.
        ApiParams params(query.begin(), query.end());
        std::optional<std::string> result;
        CompositionEngine *grid = show.composition();
        // When tryRun takes the name, its result is the answer, even nullopt; only names it does
        // not take reach the table.
        if (grid && CompositionApi::tryRun(*grid, name, params, SyncEventCause::api, result))
            return result;
    }
    const auto found = functions().find(name);
    if (found == functions().end())
        return "Function not supported: " + asReceived;
    return found->second(Call{show, query, name});
}

} // namespace

std::optional<std::int64_t> integer(std::string_view text) {
    // Only ASCII blanks are trimmed, so "12\n" is refused while " 12 " gives 12.
    text = TextTrim::ascii(text, TextTrim::asciiBlanks); // a line break is part of the value
    if (text.empty())
        return std::nullopt;
    const bool negative = text.front() == '-';
    if (text.front() == '+' || negative)
        text.remove_prefix(1);
    // One sign is allowed before the digits: "+42" gives 42, but "--5", "-" and "+" give nullopt.
    if (text.empty() || text.front() < '0' || text.front() > '9')
        return std::nullopt;
    // Digits of a negative value are read with their sign so that the lowest value still fits.
    const std::string digits = (negative ? "-" : "") + std::string(text);
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // Overflow and trailing text both give nullopt: "12a" is refused, and so is a value past the
    // 64-bit range.
    if (error != std::errc() || end != digits.data() + digits.size())
        return std::nullopt;
    return value;
}

std::optional<Uuid> parseGuid(std::string_view text) {
    // One pair of braces or parentheses around the id is removed.
    if (text.size() >= 2 &&
        ((text.front() == '{' && text.back() == '}') || (text.front() == '(' && text.back() == ')')))
        text = text.substr(1, text.size() - 2);
    // Only 32 characters (digits alone) or 36 (with hyphens) go on to ApiParse::guid; any other
    // length is refused.
    if (text.size() != 32 && text.size() != 36)
        return std::nullopt;
    return ApiParse::guid(text);
}

std::shared_ptr<MediaItemViewModel> resolve(const RemoteShow &show, const std::optional<std::string> &value) {
    if (!value)
        return nullptr;
    const std::string_view text = TextTrim::ascii(*value, TextTrim::asciiBlanks);
    if (text.empty())
        return nullptr;
    const auto &items = show.items();
    // The number check comes first. A text made only of digits, with an optional sign, is never
    // tried as an id or a name, so an input named "3" cannot be reached by its name.
    const bool numeric = [&] {
        std::string_view digits = text;
        if (digits.front() == '+' || digits.front() == '-')
            digits.remove_prefix(1);
        return !digits.empty() &&
               std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
    }();
    if (numeric) {
        const auto n = integer(text);
        // Numbers count from 1: "2" is the second input. "0", a negative number or one past the
        // count gives null, with no name lookup after it.
        if (!n || *n < 1 || *n > std::int64_t(items.size()))
            return nullptr;
        return items[std::size_t(*n - 1)];
    }
    // Text that parses as an id but matches no input gives null rather than being tried as a name.
    if (const auto id = parseGuid(text)) {
        for (const auto &row : items)
            if (row->model->id == *id)
                return row;
        return nullptr;
    }
    // The first input, in list order, whose name ApiParse::sameName accepts wins.
    for (const auto &row : items)
        if (ApiParse::sameName(row->name(), text))
            return row;
    return nullptr;
}

std::optional<std::string> execute(RemoteShow &show, std::string_view function, const ApiQuery &query,
                                   const RemoteSyncState &sync) {
    const std::string name = TextTrim::asciiLowercased(ApiParse::trim(function));
    // The sync functions come before the admits check, so a SLAVE can still take over or take the
    // stream.
    if (name == "synctakeover") {
        // Without a status function the default status is used, which then leads to the refusal
        // below unless it reads as a SLAVE or a promoted master.
        const SyncStatus status = sync.status ? sync.status() : SyncStatus();
        if (status.role == SyncRole::slave) {
            if (sync.takeOver)
                sync.takeOver();
            return std::nullopt;
        }
        // A master that was promoted answers nothing, as a repeated takeover would. Any other role
        // gets the refusal text.
        if (status.role == SyncRole::master && status.promoted)
            return std::nullopt;
        return std::string("Este computador não é SLAVE.");
    }
    if (name == "synctakestream") {
        // A missing canTakeStream function counts as nothing to take.
        if (!sync.canTakeStream || !sync.canTakeStream())
            return std::string("Nada para assumir: o outro computador não está transmitindo.");
        if (sync.takeStreamNow)
            sync.takeStreamNow();
        return std::nullopt;
    }
    // The refusal names the partner when a partnerName function is given, else leaves that part
    // empty.
    if (!show.admits(name))
        return "Este computador é SLAVE de " + (sync.partnerName ? sync.partnerName() : std::string()) +
               ": envie os comandos ao master.";
    // The function text is passed as it was received, so the refusal of an unknown name shows its
    // original spelling.
    return dispatch(show, name, query, std::string(function));
}

} // namespace dorv::VmixFunctions
