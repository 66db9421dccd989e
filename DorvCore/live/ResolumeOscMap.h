#pragma once
// The OSC address space of the clip grid under "/composition", in the layout that common control
// surfaces use: layers, columns, clips and decks (a deck is a grid tab) counted from 1, buttons that
// fire on a non-zero value, levels from 0 to 1. Translates both ways:
//  - map: one received message -> a grid command, a query, or a refusal with its reason;
//  - state: the whole grid snapshot -> the feedback messages;
//  - changes: the feedback list reduced to what changed since the last call;
//  - answer: the feedback messages that answer a query ("*" matches any one non-empty segment).
// Pure functions: no state between calls except the dictionary that the caller owns and passes to
// changes. map runs on the OSC host's receiving thread, the others on its feedback queue.
#include "DorvCore/composition/CompositionCommand.h"
#include "DorvCore/live/OscMessage.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dorv {

struct CompositionApiSnapshot;

// What a received OSC message asks for.
struct OscInput {
    enum class Kind { command, query, ignored };

    Kind kind = Kind::ignored;
    std::optional<CompositionCommand> command; // set for a command
    std::string text;                          // the queried address, or the refusal reason

    static OscInput makeCommand(CompositionCommand command) { return {Kind::command, std::move(command), {}}; }
    // The address whose current state the sender asks for, without a leading "?".
    static OscInput query(std::string address) { return {Kind::query, std::nullopt, std::move(address)}; }
    static OscInput ignored(std::string reason) { return {Kind::ignored, std::nullopt, std::move(reason)}; }

    bool operator==(const OscInput &) const = default;
};

namespace ResolumeOscMap {

// Refusal reasons. A button that received 0 or false is not worth a log line (reasonZero).
inline constexpr std::string_view reasonZero = "valor 0";
inline constexpr std::string_view reasonNoValue = "sem valor";
inline constexpr std::string_view reasonBadValue = "valor inválido";
inline constexpr std::string_view reasonBadNumber = "número de camada, coluna ou deck inválido";
inline constexpr std::string_view reasonUnsupported = "sem suporte no Sarvondel Studio";
inline constexpr std::string_view reasonUnknown = "endereço desconhecido";

// Full scale of a layer's transition duration: level 1.0 is 10000 ms.
inline constexpr double transitionScaleMs = 10000;
// Full scale of a clip duration in feedback: 7 days.
inline constexpr double maxDurationSeconds = 604800;

// The actions a layer address may end with.
const std::array<std::string_view, 10> &layerActions();

// The messages last sent, by address: the memory of changes, owned by its caller, who starts it
// afresh (assigns {}) when a destination needs the full state again. It holds the last fresh list in
// its order, so that a tick whose addresses stand as before is compared position by position.
class SentMessages {
public:
    std::size_t size() const { return last_.size(); }
    bool empty() const { return last_.empty(); }
    // The message last sent under the address, or nullptr; valid until the next call of changes.
    const OscMessage *find(std::string_view address) const;

private:
    friend std::vector<OscMessage> changes(const std::vector<OscMessage> &fresh, SentMessages &sent);
    std::vector<OscMessage> last_; // distinct addresses
};

OscInput map(const OscMessage &message);

// The whole grid as feedback messages, each with exactly one argument (32-bit ints and floats, texts).
std::vector<OscMessage> state(const CompositionApiSnapshot &snapshot);

// The messages of `fresh` that differ from what `sent` holds under their address, the position
// messages of playing layers always, then the addresses that vanished ("connected" as 0, "name" as
// the empty text; others silently), cells before columns. `sent` then holds exactly `fresh`.
std::vector<OscMessage> changes(const std::vector<OscMessage> &fresh, SentMessages &sent);

// The messages of `fresh` that answer a query, in list order. A wildcard query leaves out what lies
// under empty cells and the positions of layers that play nothing.
std::vector<OscMessage> answer(std::string_view query, const std::vector<OscMessage> &fresh);
// How many messages answer() gives for the query, without building them: the host bounds the
// answers per query and per sender with it.
std::size_t answerCount(std::string_view query, const std::vector<OscMessage> &fresh);

// True when the address equals the pattern, or both have as many segments and each pattern segment
// is "*" over a non-empty segment or equals the address's segment.
bool match(std::string_view pattern, std::string_view address);

// The address split at every "/", empty pieces kept: "/composition/master" gives "", "composition",
// "master".
std::vector<std::string_view> segments(std::string_view address);

} // namespace ResolumeOscMap

} // namespace dorv
