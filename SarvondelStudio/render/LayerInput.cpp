/*
 * Computes 64-bit fingerprints for layer inputs so a change in what a compositor would draw gives
 * a different value. LayerHasher folds in values one at a time through a 64-bit mixer, and the
 * number of values fed so far enters each step and the final result. LayerInput::hash feeds the
 * frame slot, then the layer's drawn fields through hashLayer, then its own settings, and
 * fingerprint runs that on a fresh hasher.
 */
#include "SarvondelStudio/render/LayerInput.h"

#include <cstring>

namespace dorv {

namespace {

inline std::uint64_t mix64(std::uint64_t x) {
    x ^= x >> 30;
    x *= 0xBF58476D1CE4E5B9ull;
    x ^= x >> 27;
    x *= 0x94D049BB133111EBull;
    x ^= x >> 31;
    return x;
}

} // namespace

// The running count is mixed into each value before it is folded in, so the same value fed at a
// different position contributes differently, and swapping two fields changes the result.
void LayerHasher::feed(std::uint64_t value) {
    ++count_;
    state_ = mix64(state_ ^ mix64(value + 0x9E3779B97F4A7C15ull * count_));
}

void LayerHasher::feed(double value) {
    if (value == 0)
        value = 0; // -0 hashes as 0
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    feed(bits);
}

// The length goes in first, so "ab"+"c" and "a"+"bc" hash differently, and so do strings that
// differ only by trailing zero bytes. Bytes are packed eight to a word, most significant first. A
// final partial word is fed with its high bytes left at zero.
void LayerHasher::feed(std::string_view text) {
    feed(std::uint64_t(text.size()));
    std::uint64_t word = 0;
    std::size_t filled = 0;
    for (char c : text) {
        word = (word << 8) | std::uint8_t(c);
        if (++filled == 8) {
            feed(word);
            word = 0;
            filled = 0;
        }
    }
    if (filled)
        feed(word);
}

std::uint64_t LayerHasher::finish() const {
    // Mixing in the count separates inputs whose states match but whose number of fed values
    // differs.
    return mix64(state_ ^ count_);
}

void LayerInput::hashLayer(const LayerData &l, LayerHasher &h) {
    // The sixteen id bytes are packed as two big-endian words, bytes 0–7 in `high` and 8–15 in
    // `low`.
    std::uint64_t high = 0, low = 0;
    for (int i = 0; i < 8; ++i) {
        high = (high << 8) | l.id.bytes[std::size_t(i)];
        low = (low << 8) | l.id.bytes[std::size_t(i + 8)];
    }
    h.feed(high);
    h.feed(low);
    h.feed(int(l.kind));
    h.feed(l.x);
    h.feed(l.y);
    h.feed(l.width);
    h.feed(l.height);
    h.feed(l.cropLeft);
    h.feed(l.cropTop);
    h.feed(l.cropRight);
    h.feed(l.cropBottom);
    h.feed(l.opacity);
    h.feed(l.visible);
    h.feed(l.borderWidth);
    h.feed(std::string_view(l.borderColor));
    h.feed(l.chromaKey);
    h.feed(std::string_view(l.chromaColor));
    h.feed(l.chromaSimilarity);
    h.feed(l.chromaSmoothness);
    h.feed(l.chromaSpill);
}

void LayerInput::hash(LayerHasher &h) const {
    // The leading bool keeps the no-slot case apart from any slot. The slot's address and version
    // are fed together, so a new frame in the same slot still changes the fingerprint.
    if (frame) {
        h.feed(true);
        h.feed(static_cast<const void *>(frame.get()));
        h.feed(frame->version());
    } else {
        h.feed(false);
        h.feed(std::int64_t(-1));
    }
    hashLayer(layer, h);
    h.feed(autoFit);
    h.feed(gain);
    h.feed(int(blend));
}

std::uint64_t LayerInput::fingerprint() const {
    LayerHasher h;
    hash(h);
    return h.finish();
}

} // namespace dorv
