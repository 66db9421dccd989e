#pragma once
#include "DorvCore/composition/CompositionOptions.h"
#include "DorvCore/model/CompositeLayer.h"
#include "SarvondelStudio/render/FrameSlot.h"

#include <cstdint>
#include <memory>
#include <string_view>

namespace dorv {

// A 64-bit hasher fed value by value; the same values in the same order give the same result within
// one process. Doubles hash by value, -0 as 0.
class LayerHasher {
public:
    void feed(std::uint64_t value);
    void feed(std::int64_t value) { feed(std::uint64_t(value)); }
    void feed(int value) { feed(std::uint64_t(std::int64_t(value))); }
    void feed(bool value) { feed(std::uint64_t(value ? 1 : 0)); }
    void feed(double value);
    void feed(std::string_view text);
    void feed(const void *identity) { feed(std::uint64_t(reinterpret_cast<std::uintptr_t>(identity))); }
    std::uint64_t finish() const;

private:
    std::uint64_t state_ = 0x9E3779B97F4A7C15ull;
    std::uint64_t count_ = 0;
};

// One layer as a compositor draws it, built by the owner of a picture for every layer on every
// tick: a snapshot of the layer's settings and the slot its picture is read from at draw time.
struct LayerInput {
    LayerData layer;
    std::shared_ptr<FrameSlot> frame; // null draws nothing
    bool autoFit = false;             // fit the picture into the compositor's fit canvas, centred; no border
    double gain = 1;                  // fade factor on top of the layer opacity (0 hides, 1 full)
    BlendMode blend = BlendMode::alpha;

    // Feeds the fingerprint: slot presence, identity and version (so every new frame changes it),
    // the drawn fields of the layer, autoFit, gain and blend.
    void hash(LayerHasher &hasher) const;
    std::uint64_t fingerprint() const;

    // Feeds the fields of `layer` that change how it is drawn, in a fixed order. Text, timer and
    // colour fields reach the picture as new frames instead.
    static void hashLayer(const LayerData &layer, LayerHasher &hasher);
};

} // namespace dorv
