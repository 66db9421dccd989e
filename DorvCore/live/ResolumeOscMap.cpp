/*
 * Translates the control surface's OSC traffic for the composition in both directions. map() reads
 * an incoming address segment by segment, and button, level or onOff turn its first arguments into
 * a CompositionCommand; map() can also return a query or a refusal with a reason. changes()
 * compares each new state list with the list held in a SentMessages and returns only what must go
 * out, then replaces the held list, so every list meant for one receiver must pass through the
 * same SentMessages in turn. answer() and answerCount() share eachAnswer, which matches a query
 * against a state list.
 */
#include "DorvCore/live/ResolumeOscMap.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <unordered_map>
#include <unordered_set>

namespace dorv::ResolumeOscMap {

namespace {

using Kind = CompositionCommandKind;

OscInput refuse(std::string_view reason) {
    return OscInput::ignored(std::string(reason));
}

// Value-initializes the command so every field besides kind starts at its default.
CompositionCommand command(Kind kind) {
    CompositionCommand c{};
    c.kind = kind;
    return c;
}

// A layer, column, clip or deck number: ASCII digits only, within 32 bits, above 0; handed on as its
// decimal text without leading zeros.
std::optional<std::string> number(std::string_view segment) {
    // Digits are checked first, so signs, blanks and an empty segment fail. The per-digit bound
    // below then stops long digit strings before the int64 can overflow. "007" goes on as "7",
    // while "0" and "2147483648" are refused.
    if (segment.empty() || !std::all_of(segment.begin(), segment.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    std::int64_t value = 0;
    for (char c : segment) {
        value = value * 10 + (c - '0');
        if (value > 2147483647)
            return std::nullopt;
    }
    if (value <= 0)
        return std::nullopt;
    return std::to_string(value);
}

// Reads only the first argument as a press. No argument or a null fires, and so does any non-zero
// number, -1 included. A zero or false is refused with reasonZero, so a key release does nothing,
// and NaN, texts and blobs are refused as bad values.
OscInput button(const OscMessage &message, CompositionCommand result) {
    if (message.args.empty())
        return OscInput::makeCommand(std::move(result));
    const OscValue &v = message.args[0];
    switch (v.kind()) {
    case OscValue::Kind::Null:
        break;
    case OscValue::Kind::Int:
    case OscValue::Kind::Int64:
        if (v.asDouble() == 0)
            return refuse(reasonZero);
        break;
    case OscValue::Kind::Float:
    case OscValue::Kind::Double:
        if (std::isnan(v.asDouble()))
            return refuse(reasonBadValue);
        if (v.asDouble() == 0)
            return refuse(reasonZero);
        break;
    case OscValue::Kind::Bool:
        if (!v.asBool())
            return refuse(reasonZero);
        break;
    case OscValue::Kind::String:
    case OscValue::Kind::Blob:
        return refuse(reasonBadValue);
    }
    return OscInput::makeCommand(std::move(result));
}

// The level is absolute, or relative when a leading "+", "-" or "*" text moves it to the second
// argument. Absolute values are clamped to 0..1 and then scaled, "+" and "-" values are scaled but
// not clamped, and a "*" value goes on unscaled. Bools read as 1 or 0. For example, ("+", 0.1) on
// the master gives 0.1 with relative '+', while 1.7 alone gives 1.
OscInput level(const OscMessage &message, CompositionCommand result, double scale) {
    if (message.args.empty())
        return refuse(reasonNoValue);
    const OscValue *value = &message.args[0];
    std::optional<char> sign;
    if (auto text = value->asString()) {
        if (*text != "+" && *text != "-" && *text != "*")
            return refuse(reasonBadValue);
        sign = (*text)[0];
        if (message.args.size() < 2)
            return refuse(reasonNoValue);
        value = &message.args[1];
    }
    if (!value->isNumber() && value->kind() != OscValue::Kind::Bool)
        return refuse(reasonBadValue);
    const double v = value->asDouble();
    if (!std::isfinite(v))
        return refuse(reasonBadValue);
    if (!sign)
        result.value = scale * std::clamp(v, 0.0, 1.0);
    else if (*sign == '*')
        result.value = v;
    else
        result.value = v * scale;
    // Holds the sign character for a relative level and stays empty for an absolute one.
    result.relative = sign;
    return OscInput::makeCommand(std::move(result));
}

// Unlike button, a missing argument is refused. A number sets on when it is non-zero, a bool sets
// it directly, and the text "!" leaves on empty; NaN, other texts, blobs and nulls are refused.
OscInput onOff(const OscMessage &message, CompositionCommand result) {
    if (message.args.empty())
        return refuse(reasonNoValue);
    const OscValue &v = message.args[0];
    switch (v.kind()) {
    case OscValue::Kind::Int:
    case OscValue::Kind::Int64:
        result.on = v.asDouble() != 0;
        break;
    case OscValue::Kind::Float:
    case OscValue::Kind::Double:
        if (std::isnan(v.asDouble()))
            return refuse(reasonBadValue);
        result.on = v.asDouble() != 0;
        break;
    case OscValue::Kind::Bool:
        result.on = v.asBool();
        break;
    case OscValue::Kind::String:
        if (v.asString() != "!")
            return refuse(reasonBadValue);
        break; // toggle: `on` stays absent
    case OscValue::Kind::Blob:
    case OscValue::Kind::Null:
        return refuse(reasonBadValue);
    }
    return OscInput::makeCommand(std::move(result));
}

// The rows of the map under "/composition/layers/N/<action>".
OscInput layerAddress(const OscMessage &message, std::string_view action, std::string_view layerSegment) {
    // The action is checked before the layer number, so "/composition/layers/x/foo" is refused as
    // unsupported and "/composition/layers/x/clear" as a bad number.
    const auto &actions = layerActions();
    if (std::find(actions.begin(), actions.end(), action) == actions.end())
        return refuse(reasonUnsupported);
    auto layer = number(layerSegment);
    if (!layer)
        return refuse(reasonBadNumber);
    const auto with = [&](Kind kind) {
        CompositionCommand c = command(kind);
        c.layer = *layer;
        return c;
    };
    if (action == "connectnextclip")
        return button(message, with(Kind::layerNextClip));
    if (action == "connectprevclip")
        return button(message, with(Kind::layerPreviousClip));
    if (action == "clear")
        return button(message, with(Kind::ejectLayer));
    if (action == "select")
        return button(message, with(Kind::selectLayer));
    if (action == "bypassed")
        return onOff(message, with(Kind::setBypass));
    if (action == "solo")
        return onOff(message, with(Kind::setSolo));
    if (action == "master" || action == "video/opacity")
        return level(message, with(Kind::setOpacity), 1);
    if (action == "audio/volume")
        return level(message, with(Kind::setVolume), 1);
    // Of the listed actions, only transition/duration gets here, so a new entry in layerActions
    // without its own branch above would map to setTransition.
    return level(message, with(Kind::setTransition), transitionScaleMs); // transition/duration
}

// The first segments of an address without allocating: enough for every address of the map.
struct Segments {
    static constexpr std::size_t capacity = 8;
    std::array<std::string_view, capacity> piece{};
    std::size_t count = 0; // the address's full segment count, also beyond capacity

    // Splits at every slash, so a leading slash gives an empty first segment and a trailing one an
    // empty last segment: "/composition/master" gives "", "composition" and "master" with count 3.
    // The pieces are views into the address, which must outlive this object.
    explicit Segments(std::string_view address) {
        std::size_t start = 0;
        while (true) {
            const std::size_t slash = address.find('/', start);
            const std::string_view part =
                address.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
            if (count < capacity)
                piece[count] = part;
            ++count;
            if (slash == std::string_view::npos)
                return;
            start = slash + 1;
        }
    }
    // Segments past capacity read as empty, so tests on them fail instead of reading out of range.
    std::string_view operator[](std::size_t i) const { return i < capacity ? piece[i] : std::string_view{}; }
    // count is at least 1, since the loop stores a piece before it can return.
    std::string_view back() const { return (*this)[count - 1]; }
};

bool endsWith(std::string_view text, std::string_view tail) {
    return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

// The first `count` segments joined by "/" (a prefix of the address), or nothing when it has fewer.
std::optional<std::string_view> prefix(std::string_view address, std::size_t count) {
    std::size_t at = 0;
    for (std::size_t seen = 0; seen < count; ++seen) {
        // Each search starts after the slash last found. For
        // "/composition/layers/2/clips/3/connected" with count 4, the slashes are found at 0, 12,
        // 19 and 21, which gives "/composition/layers/2".
        const std::size_t slash = address.find('/', seen == 0 ? 0 : at + 1);
        if (seen + 1 == count)
            return address.substr(0, slash == std::string_view::npos ? address.size() : slash);
        if (slash == std::string_view::npos)
            return std::nullopt;
        at = slash;
    }
    return std::string_view{};
}

// Segments 1, 2 and 4 are "composition", "layers" and "clips", with at least 7 segments.
bool isClipAddress(const Segments &s) {
    return s.count >= 7 && s[1] == "composition" && s[2] == "layers" && s[4] == "clips";
}

// "/composition/layers/L" of an address of more than 4 segments under the layers, else nothing.
std::optional<std::string_view> layerOf(std::string_view address) {
    const Segments s(address);
    if (s.count > 4 && s[1] == "composition" && s[2] == "layers")
        return prefix(address, 4);
    return std::nullopt;
}

// The same, for the layer "position" address only (exactly 5 segments).
std::optional<std::string_view> layerOfPosition(std::string_view address) {
    const Segments s(address);
    if (s.count == 5 && s[1] == "composition" && s[2] == "layers" && s[4] == "position")
        return prefix(address, 4);
    return std::nullopt;
}

// A signed decimal segment; 0 when it does not read.
std::int64_t signedNumber(std::string_view segment) {
    // from_chars does not take a '+', so one is dropped, and the whole rest must parse: "+5" gives
    // 5 and "-3" gives -3, while "5a", an empty segment or an out-of-range value give 0.
    if (!segment.empty() && segment[0] == '+')
        segment.remove_prefix(1);
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(segment.data(), segment.data() + segment.size(), value);
    return error == std::errc() && end == segment.data() + segment.size() ? value : 0;
}

// Builds the sort key for vanished messages: clip cells first, by layer then column, then columns
// by number, then the rest. Within one place, "connected" comes before "name", which comes before
// other endings. "/composition/layers/2/clips/3/connected" gives {0, 2, 3, 0}, and since numbers
// compare as numbers, layer 10 sorts after layer 2.
std::array<std::int64_t, 4> goneOrder(std::string_view address) {
    const Segments s(address);
    const std::int64_t k = s.back() == "connected" ? 0 : s.back() == "name" ? 1 : 2;
    if (s.count == 7 && s[2] == "layers" && s[4] == "clips")
        return {0, signedNumber(s[3]), signedNumber(s[5]), k};
    if (s.count == 5 && s[2] == "columns")
        return {1, 0, signedNumber(s[3]), k};
    return {2, 0, 0, k};
}

OscMessage one(std::string address, OscValue value) {
    OscMessage message{std::move(address), {}};
    message.args.reserve(1);
    message.args.push_back(std::move(value));
    return message;
}

// Walks the answers of a query, calling `take` for each in list order.
template <typename Take> void eachAnswer(std::string_view query, const std::vector<OscMessage> &fresh, Take &&take) {
    // A query without a "*" segment is answered by exact address equality, and none of the filters
    // below apply.
    const auto querySegments = segments(query);
    if (std::find(querySegments.begin(), querySegments.end(), std::string_view("*")) == querySegments.end()) {
        for (const auto &message : fresh)
            if (message.address == query)
                take(message);
        return;
    }
    // These hold views into the addresses of fresh. emptyCells holds each
    // "/composition/layers/L/clips/C" whose connected value reads empty, and playingLayers holds
    // each "/composition/layers/L" whose connected value is exactly 3.
    std::unordered_set<std::string_view> emptyCells, playingLayers;
    for (const auto &message : fresh) {
        if (message.args.empty() || !endsWith(message.address, "/connected"))
            continue;
        if (!isClipAddress(Segments(message.address)))
            continue;
        const OscValue &v = message.args[0];
        // Zero, false, a text, a blob or a null marks the cell empty; a NaN counts neither as
        // empty nor as 3.
        const bool empty = (v.isNumber() && v.asDouble() == 0) || (v.kind() == OscValue::Kind::Bool && !v.asBool()) ||
                           v.kind() == OscValue::Kind::String || v.kind() == OscValue::Kind::Blob ||
                           v.kind() == OscValue::Kind::Null;
        // isClipAddress ensured at least 7 segments, so the 6- and 4-segment prefixes exist.
        if (empty)
            emptyCells.insert(*prefix(message.address, 6));
        else if (v.isNumber() && v.asDouble() == 3)
            playingLayers.insert(*prefix(message.address, 4));
    }
    for (const auto &message : fresh) {
        if (!match(query, message.address))
            continue;
        // This hides every clip address of an empty cell, its own connected message included.
        if (isClipAddress(Segments(message.address)) && emptyCells.count(*prefix(message.address, 6)))
            continue;
        // A layer position is answered only while that layer is playing.
        if (auto layer = layerOfPosition(message.address); layer && !playingLayers.count(*layer))
            continue;
        take(message);
    }
}

} // namespace

const std::array<std::string_view, 10> &layerActions() {
    static const std::array<std::string_view, 10> actions{
        "connectnextclip", "connectprevclip",    "clear", "select", "bypassed", "solo", "master", "video/opacity",
        "audio/volume",    "transition/duration"};
    return actions;
}

std::vector<std::string_view> segments(std::string_view address) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    while (true) {
        const std::size_t slash = address.find('/', start);
        if (slash == std::string_view::npos) {
            pieces.push_back(address.substr(start));
            return pieces;
        }
        pieces.push_back(address.substr(start, slash - start));
        start = slash + 1;
    }
}

bool match(std::string_view pattern, std::string_view address) {
    if (pattern == address)
        return true;
    // Walk both segment by segment.
    std::size_t p = 0, a = 0;
    while (true) {
        const std::size_t pEnd = pattern.find('/', p), aEnd = address.find('/', a);
        const std::string_view ps = pattern.substr(p, pEnd == std::string_view::npos ? pEnd : pEnd - p);
        const std::string_view as = address.substr(a, aEnd == std::string_view::npos ? aEnd : aEnd - a);
        if (ps == "*" ? as.empty() : ps != as)
            return false;
        if (pEnd == std::string_view::npos || aEnd == std::string_view::npos)
            return pEnd == aEnd; // same segment count
        p = pEnd + 1;
        a = aEnd + 1;
    }
}

OscInput map(const OscMessage &message) {
    const std::string_view address = message.address;
    // Queries are recognised before any address check: "?/composition/master" asks for
    // "/composition/master", and a first argument "?" asks for the address as written.
    if (address.size() >= 2 && address[0] == '?' && address[1] == '/')
        return OscInput::query(std::string(address.substr(1)));
    if (!message.args.empty() && message.args[0].isQuery())
        return OscInput::query(message.address);
    const Segments s(address);
    // An address that does not start with '/' or is not under composition is reasonUnknown. An
    // address under composition with no matching row below becomes reasonUnsupported.
    if (s.count < 2 || !s[0].empty() || s[1] != "composition")
        return refuse(reasonUnknown);
    switch (s.count) {
    case 3: {
        const std::string_view name = s[2];
        if (name == "connectnextcolumn")
            return button(message, command(Kind::nextColumn));
        if (name == "connectprevcolumn")
            return button(message, command(Kind::previousColumn));
        if (name == "disconnectall")
            return button(message, command(Kind::ejectAll));
        if (name == "selectnextdeck")
            return button(message, command(Kind::nextTab));
        if (name == "selectprevdeck")
            return button(message, command(Kind::previousTab));
        if (name == "master")
            return level(message, command(Kind::setMaster), 1);
        break;
    }
    case 4:
        if (s[2] == "video" && s[3] == "opacity")
            return level(message, command(Kind::setMaster), 1);
        if (s[2] == "audio" && s[3] == "volume")
            return level(message, command(Kind::setAudioMaster), 1);
        break;
    case 5:
        if (s[2] == "columns") {
            if (s[4] != "connect" && s[4] != "select")
                break;
            // "/composition/columns/04/connect" gives triggerColumn with column "4".
            auto column = number(s[3]);
            if (!column)
                return refuse(reasonBadNumber);
            CompositionCommand c = command(s[4] == "connect" ? Kind::triggerColumn : Kind::selectColumn);
            c.column = *column;
            return button(message, std::move(c));
        }
        if (s[2] == "decks") {
            if (s[4] != "select")
                break;
            auto tab = number(s[3]);
            if (!tab)
                return refuse(reasonBadNumber);
            CompositionCommand c = command(Kind::selectTab);
            c.tab = *tab;
            return button(message, std::move(c));
        }
        if (s[2] == "layers")
            return layerAddress(message, s[4], s[3]);
        break;
    case 6:
        if (s[2] == "layers") {
            // Joining the last two segments lets "video/opacity", "audio/volume" and
            // "transition/duration" be looked up as one action.
            const std::string action = std::string(s[4]) + "/" + std::string(s[5]);
            return layerAddress(message, action, s[3]);
        }
        break;
    case 7:
        // "/composition/layers/2/clips/3/connect" with 1 gives triggerClip for layer "2" and
        // column "3".
        if (s[2] == "layers" && s[4] == "clips" && (s[6] == "connect" || s[6] == "select")) {
            auto layer = number(s[3]);
            if (!layer)
                return refuse(reasonBadNumber);
            auto column = number(s[5]);
            if (!column)
                return refuse(reasonBadNumber);
            CompositionCommand c = command(s[6] == "connect" ? Kind::triggerClip : Kind::selectClip);
            c.layer = *layer;
            c.column = *column;
            return button(message, std::move(c));
        }
        break;
    default:
        break;
    }
    return refuse(reasonUnsupported);
}

// The returned pointer points into the held list, which the next changes() call overwrites or
// replaces.
const OscMessage *SentMessages::find(std::string_view address) const {
    for (const auto &message : last_)
        if (message.address == address)
            return &message;
    return nullptr;
}

// Returns the messages of fresh that differ from those held, plus the positions of playing layers
// even when unchanged. It then adds a closing message for each vanished connected or name address
// and stores fresh as the new held list.
std::vector<OscMessage> changes(const std::vector<OscMessage> &fresh, SentMessages &sent) {
    // Layers with a clip on air ("/composition/layers/L"); at most one per layer of the grid.
    std::vector<std::string_view> playingLayers;
    for (const auto &message : fresh) {
        if (message.args.empty() || !endsWith(message.address, "/connected"))
            continue;
        const OscValue &v = message.args[0];
        if (!v.isNumber() || v.asDouble() != 3 || !isClipAddress(Segments(message.address)))
            continue;
        const std::string_view layer = *prefix(message.address, 4);
        if (std::find(playingLayers.begin(), playingLayers.end(), layer) == playingLayers.end())
            playingLayers.push_back(layer);
    }
    // A message equal to the one last sent still goes out when it is a position of a playing layer.
    const auto resend = [&](const OscMessage &message) {
        if (!endsWith(message.address, "/position"))
            return false;
        auto layer = layerOf(message.address);
        return layer && std::find(playingLayers.begin(), playingLayers.end(), *layer) != playingLayers.end();
    };

    std::vector<OscMessage> out;
    auto &last = sent.last_;

    // The usual tick: the same addresses in the same order as last time.
    bool sameAddresses = fresh.size() == last.size();
    for (std::size_t i = 0; sameAddresses && i < fresh.size(); ++i)
        sameAddresses = fresh[i].address == last[i].address;
    if (sameAddresses) {
        for (std::size_t i = 0; i < fresh.size(); ++i) {
            if (!(last[i] == fresh[i])) {
                last[i] = fresh[i];
                out.push_back(fresh[i]);
            } else if (resend(fresh[i])) {
                out.push_back(fresh[i]);
            }
        }
        return out;
    }

    // Otherwise by address: `known` maps each address to the message now held under it and to its
    // place in the previous list (or none), and is updated as the fresh list is walked.
    struct Known {
        const OscMessage *message;
        std::size_t previous;
    };
    constexpr std::size_t none = std::size_t(-1);
    // Keys are views into the held list's addresses; they stay valid because that list is replaced
    // only at the very end. For example, with held [A=1, B=2] and fresh [B=2, C=5], B stays quiet,
    // C goes out, A goes out as A 0 if it ends in /connected, and the held list becomes [B, C].
    std::unordered_map<std::string_view, Known> known;
    known.reserve(last.size() + fresh.size());
    for (std::size_t i = 0; i < last.size(); ++i)
        known[last[i].address] = Known{&last[i], i};
    std::vector<bool> present(last.size(), false);
    std::vector<std::string_view> order; // distinct fresh addresses in first-seen order
    order.reserve(fresh.size());
    for (const auto &message : fresh) {
        auto [found, added] = known.try_emplace(message.address, Known{nullptr, none});
        // An address enters order when first seen: either a new one, or an old one not yet marked
        // present. A repeated address in fresh is compared with its earlier fresh message and is
        // not listed again.
        if (added || (found->second.previous != none && !present[found->second.previous]))
            order.push_back(message.address);
        if (found->second.previous != none)
            present[found->second.previous] = true;
        if (!found->second.message || !(*found->second.message == message))
            out.push_back(message);
        else if (resend(message))
            out.push_back(message);
        // Pointing at the fresh message makes later duplicates compare against it, and makes next
        // keep the last occurrence.
        found->second.message = &message;
    }

    std::vector<std::pair<std::array<std::int64_t, 4>, OscMessage>> gone;
    for (std::size_t i = 0; i < last.size(); ++i) {
        if (present[i])
            continue;
        const std::string &address = last[i].address;
        // A vanished connected address is closed with Int 0 and a vanished name with an empty
        // text; any other vanished address sends nothing.
        if (endsWith(address, "/connected"))
            gone.emplace_back(goneOrder(address), one(address, OscValue::Int(0)));
        else if (endsWith(address, "/name"))
            gone.emplace_back(goneOrder(address), one(address, OscValue::String({})));
    }
    // By the order key, then by the addresses compared byte by byte (code point order in UTF-8).
    std::sort(gone.begin(), gone.end(), [](const auto &a, const auto &b) {
        return a.first != b.first ? a.first < b.first : a.second.address < b.second.address;
    });
    for (auto &[key, message] : gone)
        out.push_back(std::move(message));

    std::vector<OscMessage> next;
    next.reserve(order.size());
    for (std::string_view address : order)
        next.push_back(*known.at(address).message);
    // Every view into the old list has been used by now, so it may be replaced.
    last = std::move(next);
    return out;
}

std::vector<OscMessage> answer(std::string_view query, const std::vector<OscMessage> &fresh) {
    std::vector<OscMessage> out;
    eachAnswer(query, fresh, [&](const OscMessage &message) { out.push_back(message); });
    return out;
}

std::size_t answerCount(std::string_view query, const std::vector<OscMessage> &fresh) {
    std::size_t count = 0;
    eachAnswer(query, fresh, [&](const OscMessage &) { ++count; });
    return count;
}

} // namespace dorv::ResolumeOscMap
