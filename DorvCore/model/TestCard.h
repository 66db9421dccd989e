#pragma once
// The generated test picture used to line up LED walls, projectors and outputs. A test card enters a
// project as a composite input with one pattern layer whose source is "card".
#include <string_view>

namespace dorv {

struct LayerData;
class CompositeLayer;

struct TestCard {
    static constexpr std::string_view defaultName = "Cartão de teste";
    static constexpr std::string_view source = "card";

    // A pattern layer whose source is exactly "card".
    static bool isCard(const LayerData &layer);
    // The same, reading kind and then source each under the layer's lock.
    static bool isCard(const CompositeLayer &layer);
};

} // namespace dorv
