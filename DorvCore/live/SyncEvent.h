#pragma once
// One switcher action on a master computer (a take, a stop, a fade to black, a seek, an overlay
// change, ...) sent to a slave as the body of the sync message "Event", so that the slave acts at once
// instead of waiting for the next live state. The switcher fills it, the sync engine numbers, stamps
// and sends it, and the slave's sync side applies it.
//
// The JSON form is the contract with the sync partner, which may be the other edition: reading is
// tolerant key by key, writing follows the .NET conventions with absent optionals left out.
#include "DorvCore/json/JsonFwd.h"
#include "DorvCore/util/Uuid.h"
#include "DorvCore/wire/SyncEventCause.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace dorv {

// What happened.
enum class SyncEventKind { take, stop, fadeToBlack, loopCycle, programEnded, overlay, playPause, seek, loop };
// How a take (or stop) went to air.
enum class TakeEffect { cut, cutFadeIn, cutUnderBlack, dissolve };
// Which deck a play/pause or seek concerns.
enum class SyncDeck { program, preview };

template <> struct DotNetEnumNames<SyncEventKind> {
    static constexpr std::array<std::string_view, 9> names{
        "Take", "Stop", "FadeToBlack", "LoopCycle", "ProgramEnded", "Overlay", "PlayPause", "Seek", "Loop"};
};
template <> struct DotNetEnumNames<TakeEffect> {
    static constexpr std::array<std::string_view, 4> names{"Cut", "CutFadeIn", "CutUnderBlack", "Dissolve"};
};
template <> struct DotNetEnumNames<SyncDeck> {
    static constexpr std::array<std::string_view, 2> names{"Program", "Preview"};
};

struct SyncEvent {
    // The JSON keys, in writing order.
    struct K {
        static constexpr std::string_view kind = "Kind";
        static constexpr std::string_view eventSeq = "EventSeq";
        static constexpr std::string_view at = "At";
        static constexpr std::string_view cause = "Cause";
        static constexpr std::string_view itemId = "ItemId";
        static constexpr std::string_view fromItemId = "FromItemId";
        static constexpr std::string_view effect = "Effect";
        static constexpr std::string_view durationMs = "DurationMs";
        static constexpr std::string_view fadeInMs = "FadeInMs";
        static constexpr std::string_view startPositionMs = "StartPositionMs";
        static constexpr std::string_view loop = "Loop";
        static constexpr std::string_view toBlack = "ToBlack";
        static constexpr std::string_view on = "On";
        static constexpr std::string_view deck = "Deck";
        static constexpr std::string_view positionMs = "PositionMs";
        static constexpr std::string_view playing = "Playing";
    };

    SyncEventKind kind = SyncEventKind::take;
    std::int64_t eventSeq = 0; // set by the master's sync engine: its counter plus one
    double at = 0;             // sync-engine clock (ms) of the action; stamped by the engine when <= 0
    SyncEventCause cause = SyncEventCause::operator_;
    std::optional<Uuid> itemId;
    std::optional<Uuid> fromItemId;
    std::optional<TakeEffect> effect;
    std::int64_t durationMs = 0;
    std::int64_t fadeInMs = 0;
    std::optional<double> startPositionMs;
    std::optional<bool> loop;
    std::optional<bool> toBlack;
    std::optional<bool> on;
    std::optional<SyncDeck> deck;
    std::optional<double> positionMs;
    std::optional<bool> playing;

    SyncEvent() = default;
    explicit SyncEvent(SyncEventKind kind) : kind(kind) {}

    // Reads an event; every unusable field takes its default. Throws JsonDecodeError when `value` is
    // not an object, and also when "Kind" is missing or names no kind: an action the slave cannot
    // identify is dropped (the sync side logs the error text) rather than carried out as a take.
    static SyncEvent fromJson(const Json &value);
    // Writes every key in order; absent optionals are always left out.
    void toJson(JsonWriter &out) const;

    // One-line log form: "Take Dissolve 1000ms item=0f8fad5b cause=Operator seq=3".
    std::string summary() const;

    // Numbers compare by value, so an event holding a NaN never equals itself.
    bool operator==(const SyncEvent &) const = default;
};

} // namespace dorv
