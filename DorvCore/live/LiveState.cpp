/*
 * Reads and writes the switcher's live records field by field through JsonReader and JsonWriter,
 * and derives two comparison texts from a LiveState. Each fromJson starts from defaults and takes
 * every key on its own, so a missing or unreadable key only leaves its default; decks, inputs,
 * timers and the composition come through the reader's value, list and optional calls. signature()
 * blanks the values that advance by themselves and writes the copy as compact JSON, so captures
 * differing only in running clocks give the same text; onAirKey() joins program, preview, black,
 * overlays and grid items into one short text.
 */
#include "DorvCore/live/LiveState.h"

#include "DorvCore/json/DotNetJson.h"
#include "DorvCore/live/LiveJson.h"

#include <algorithm>
#include <cmath>

namespace dorv {

namespace {

// Reads the list under `key`, keeping the readable elements; a missing key or a non-array gives none.
template <typename T> std::vector<T> readableList(const JsonReader &in, std::string_view key) {
    return in.list<T>(key).value_or(std::vector<T>{});
}

} // namespace

// ---- LiveDeck ----

LiveDeck LiveDeck::fromJson(const Json &value) {
    JsonReader in(value);
    LiveDeck deck;
    // A missing or invalid id leaves the deck without an item, unlike LiveInput and LiveTimer,
    // which invent a random one.
    deck.itemId = in.uuid(K::itemId);
    deck.idle = in.readBool(K::idle, false);
    deck.playing = in.readBool(K::playing, false);
    deck.positionMs = in.readDouble(K::positionMs, 0);
    deck.sampledAt = in.readDouble(K::sampledAt, 0);
    deck.loop = in.readBool(K::loop, false);
    return deck;
}

void LiveDeck::toJson(JsonWriter &out) const {
    out.encodeUUID(K::itemId, itemId, true);
    out.encode(K::idle, idle);
    out.encode(K::playing, playing);
    out.encodeDouble(K::positionMs, positionMs);
    out.encodeDouble(K::sampledAt, sampledAt);
    out.encode(K::loop, loop);
}

// ---- LiveInput ----

bool LiveInput::isDefault() const {
    // Volume is compared within a tolerance because it is a double read from JSON: 0.99995 still
    // counts as at rest, 0.9998 does not.
    return !overlay && !audioOn && std::fabs(volume - 1.0) < 0.0001 && !muted && !playing;
}

LiveInput LiveInput::fromJson(const Json &value) {
    JsonReader in(value);
    // An input always needs an id, so a missing one gets Uuid::random(); reading the same id-less
    // text twice gives inputs whose itemId differs, and operator== fails between them.
    LiveInput input(in.uuid(K::itemId).value_or(Uuid::random()));
    input.overlay = in.readBool(K::overlay, false);
    input.audioOn = in.readBool(K::audioOn, false);
    input.volume = in.readDouble(K::volume, 1.0);
    input.muted = in.readBool(K::muted, false);
    input.playing = in.readBool(K::playing, false);
    // Only JSON numbers are taken here, not the tolerant numeric texts; anything else stays
    // absent, so toJson leaves the key out again.
    input.positionMs = LiveJson::optionalPlainNumber(in, K::positionMs);
    input.sampledAt = LiveJson::optionalPlainNumber(in, K::sampledAt);
    return input;
}

void LiveInput::toJson(JsonWriter &out) const {
    out.encodeUUID(K::itemId, itemId, false);
    out.encode(K::overlay, overlay);
    out.encode(K::audioOn, audioOn);
    out.encodeDouble(K::volume, volume);
    out.encode(K::muted, muted);
    out.encode(K::playing, playing);
    LiveJson::encodeOptionalDouble(out, K::positionMs, positionMs);
    LiveJson::encodeOptionalDouble(out, K::sampledAt, sampledAt);
}

// ---- LiveTimer ----

LiveTimer LiveTimer::fromJson(const Json &value) {
    JsonReader in(value);
    LiveTimer timer(in.uuid(K::layerId).value_or(Uuid::random()));
    timer.running = in.readBool(K::running, false);
    timer.elapsedMs = in.readDouble(K::elapsedMs, 0);
    timer.sampledAt = in.readDouble(K::sampledAt, 0);
    // A timer with no readable "Visible" shows, unlike every other flag in this file, which
    // defaults to false.
    timer.visible = in.readBool(K::visible, true);
    return timer;
}

void LiveTimer::toJson(JsonWriter &out) const {
    out.encodeUUID(K::layerId, layerId, false);
    out.encode(K::running, running);
    out.encodeDouble(K::elapsedMs, elapsedMs);
    out.encodeDouble(K::sampledAt, sampledAt);
    out.encode(K::visible, visible);
}

// ---- LiveState ----

LiveState LiveState::fromJson(const Json &value) {
    JsonReader in(value);
    LiveState state;
    state.at = in.readDouble(K::at, 0);
    // A missing or unreadable deck falls back on the empty deck.
    state.program = in.value(K::program, LiveDeck{});
    state.preview = in.value(K::preview, LiveDeck{});
    state.selectedId = in.uuid(K::selectedId);
    state.fadedToBlack = in.readBool(K::fadedToBlack, false);
    state.transitioning = in.readBool(K::transitioning, false);
    state.inputs = readableList<LiveInput>(in, K::inputs);
    state.timers = readableList<LiveTimer>(in, K::timers);
    // A missing volume means full volume, 100 percent, not silence.
    state.masterVolume = in.readInt(K::masterVolume, 100);
    state.masterMute = in.readBool(K::masterMute, false);
    state.outputActive = in.readBool(K::outputActive, false);
    state.auxActive = in.readBool(K::auxActive, false);
    // An array of texts: each is an id without trimming; texts that are no id are dropped, so a
    // present but empty list can result. Anything but an array of texts gives none.
    if (const Json *list = in.find(K::extraAuxActive);
        list && list->is_array() &&
        std::all_of(list->begin(), list->end(), [](const Json &e) { return e.is_string(); })) {
        std::vector<Uuid> ids;
        for (const auto &element : *list) {
            // get_ref is sound only because the all_of test above found every element to be a
            // string; otherwise it would throw a type error.
            if (auto id = Uuid::parse(element.get_ref<const std::string &>()))
                ids.push_back(*id);
        }
        state.extraAuxActive = std::move(ids);
    }
    state.recording = in.readBool(K::recording, false);
    state.liveStreams = readableList<std::int64_t>(in, K::liveStreams);
    state.streamOwner = in.uuid(K::streamOwner);
    state.eventSeq = in.readInt64(K::eventSeq, 0);
    state.composition = in.optional<LiveComposition>(K::composition);
    state.programTestCard = LiveJson::optionalFlag(in, K::programTestCard);
    return state;
}

void LiveState::toJson(JsonWriter &out) const {
    out.encodeDouble(K::at, at);
    out.encodeValue(K::program, program);
    out.encodeValue(K::preview, preview);
    out.encodeUUID(K::selectedId, selectedId, true);
    out.encode(K::fadedToBlack, fadedToBlack);
    out.encode(K::transitioning, transitioning);
    out.encodeValue(K::inputs, inputs);
    out.encodeValue(K::timers, timers);
    out.encode(K::masterVolume, masterVolume);
    out.encode(K::masterMute, masterMute);
    out.encode(K::outputActive, outputActive);
    out.encode(K::auxActive, auxActive);
    out.encodeMaybe(K::extraAuxActive, extraAuxActive, true);
    out.encode(K::recording, recording);
    out.encodeValue(K::liveStreams, liveStreams);
    out.encodeUUID(K::streamOwner, streamOwner, true);
    out.encode(K::eventSeq, eventSeq);
    out.encodeMaybe(K::composition, composition, true);
    out.encodeMaybe(K::programTestCard, programTestCard, true);
}

std::string LiveState::signature() const {
    // Work on a copy so the live state itself is left untouched.
    LiveState copy = *this;
    copy.at = 0;
    // Decks keep idle, playing and loop; only the running position and its sample time are zeroed.
    for (LiveDeck *deck : {&copy.program, &copy.preview}) {
        deck->positionMs = 0;
        deck->sampledAt = 0;
    }
    for (auto &input : copy.inputs) {
        // Reset rather than set to 0, so the keys drop out of the text altogether.
        input.positionMs.reset();
        input.sampledAt.reset();
    }
    for (auto &timer : copy.timers) {
        // A running timer changes the text only when its rounded second changes: 1499 ms gives 1,
        // 1500 ms gives 2.
        timer.elapsedMs = std::round(timer.elapsedMs / 1000.0); // whole seconds, halves away from zero
        timer.sampledAt = 0;
    }
    if (copy.composition) {
        for (auto &layer : copy.composition->layers) {
            layer.positionMs = 0;
            layer.sampledAt = 0;
            layer.startedAt = 0;
            // Presence is kept and only the value fixed, so a transition starting or ending still
            // changes the text.
            if (layer.transitionAt)
                layer.transitionAt = 0.0;
        }
    }
    // A write failure gives an empty text instead of an exception; two failed writes then give
    // equal signatures.
    try {
        return DotNetJson::encodeRecord(copy, false, true);
    } catch (const std::exception &) {
        return {};
    }
}

std::string LiveState::onAirKey() const {
    const auto idText = [](const std::optional<Uuid> &id) { return id ? id->toString() : std::string("-"); };
    // An idle program deck counts as no item, so idle and empty both give "-"; preview is keyed by
    // its id whether idle or not.
    std::string key = program.idle ? std::string("-") : idText(program.itemId);
    key += '|';
    key += idText(preview.itemId);
    key += '|';
    key += fadedToBlack ? '1' : '0';
    key += '|';
    std::vector<std::string> overlays;
    for (const auto &input : inputs) {
        if (input.overlay)
            overlays.push_back(input.itemId.toString());
    }
    // Sorted so the key does not depend on the order of the inputs list.
    std::sort(overlays.begin(), overlays.end());
    for (std::size_t i = 0; i < overlays.size(); ++i) {
        if (i)
            key += ',';
        key += overlays[i];
    }
    if (composition) {
        key += "|c:";
        bool first = true;
        // Layers keep their composition order, unlike overlays, so reordering layers changes the
        // key.
        for (const auto &layer : composition->layers) {
            if (!first)
                key += ',';
            first = false;
            key += layer.layerId.toString();
            key += '=';
            // A layer names its item only when it has both a column and an item: layer A with
            // column and item X and layer B without a column give "|c:A=X,B=-".
            key += layer.columnId && layer.itemId ? layer.itemId->toString() : std::string("-");
        }
    }
    return key;
}

} // namespace dorv
