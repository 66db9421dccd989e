/*
 * Converts a SyncEvent to and from its JSON form and gives it a one-line log text. fromJson
 * refuses an event without a recognized Kind and lets every other key fall back to a default.
 * toJson writes the keys in the order of K, with absent optionals left out.
 */
#include "DorvCore/live/SyncEvent.h"

#include "DorvCore/json/DotNetJson.h"
#include "DorvCore/live/LiveJson.h"

namespace dorv {

SyncEvent SyncEvent::fromJson(const Json &value) {
    JsonReader in(value);
    SyncEvent event;
    const Json *kind = in.find(K::kind);
    // A missing Kind, a null Kind and one that names no known kind all lead to the throw; the
    // message quotes what LiveJson::describe makes of the found value.
    std::optional<SyncEventKind> read = kind && !kind->is_null() ? in.optional<SyncEventKind>(K::kind) : std::nullopt;
    if (!read)
        throw JsonDecodeError("evento de sincronização sem tipo reconhecido (Kind: " + LiveJson::describe(kind) + ")");
    event.kind = *read;
    // Absent numbers read as 0, and an absent cause reads as operator_.
    event.eventSeq = in.readInt64(K::eventSeq, 0);
    event.at = in.readDouble(K::at, 0);
    event.cause = in.value(K::cause, SyncEventCause::operator_);
    event.itemId = in.uuid(K::itemId);
    event.fromItemId = in.uuid(K::fromItemId);
    event.effect = in.optional<TakeEffect>(K::effect);
    event.durationMs = in.readInt(K::durationMs, 0);
    event.fadeInMs = in.readInt(K::fadeInMs, 0);
    // Optional numbers and flags go through the LiveJson helpers into optionals.
    event.startPositionMs = LiveJson::optionalNumber(in, K::startPositionMs);
    event.loop = LiveJson::optionalFlag(in, K::loop);
    event.toBlack = LiveJson::optionalFlag(in, K::toBlack);
    event.on = LiveJson::optionalFlag(in, K::on);
    event.deck = in.optional<SyncDeck>(K::deck);
    event.positionMs = LiveJson::optionalNumber(in, K::positionMs);
    event.playing = LiveJson::optionalFlag(in, K::playing);
    return event;
}

void SyncEvent::toJson(JsonWriter &out) const {
    out.encodeValue(K::kind, kind);
    out.encode(K::eventSeq, eventSeq);
    out.encodeDouble(K::at, at);
    out.encodeValue(K::cause, cause);
    out.encodeUUID(K::itemId, itemId, true);
    out.encodeUUID(K::fromItemId, fromItemId, true);
    out.encodeMaybe(K::effect, effect, true);
    out.encode(K::durationMs, durationMs);
    out.encode(K::fadeInMs, fadeInMs);
    // The optional doubles are written through LiveJson's helper rather than encodeMaybe.
    LiveJson::encodeOptionalDouble(out, K::startPositionMs, startPositionMs);
    out.encodeMaybe(K::loop, loop, true);
    out.encodeMaybe(K::toBlack, toBlack, true);
    out.encodeMaybe(K::on, on, true);
    out.encodeMaybe(K::deck, deck, true);
    LiveJson::encodeOptionalDouble(out, K::positionMs, positionMs);
    out.encodeMaybe(K::playing, playing, true);
}

std::string SyncEvent::summary() const {
    std::string text(DotNetEnum::name(kind));
    if (effect) {
        text += ' ';
        text += DotNetEnum::name(*effect);
    }
    // Duration appears only from 1 ms, so a stop with no effect, no item and 0 ms reads as just
    // its kind, cause and seq.
    if (durationMs >= 1) {
        text += ' ';
        text += std::to_string(durationMs);
        text += "ms";
    }
    if (itemId) {
        text += " item=";
        // Only the first 8 characters of the item id's text form are shown.
        text += itemId->toString().substr(0, 8);
    }
    text += " cause=";
    text += DotNetEnum::name(cause);
    text += " seq=";
    text += std::to_string(eventSeq);
    return text;
}

} // namespace dorv
