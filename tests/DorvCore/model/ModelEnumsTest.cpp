/*
 * Pins the model enums to the names and raw ordinals that DotNetEnum reads and writes. It also
 * checks the ordering of AudioBusId and the bus names and operator labels derived from the enums.
 */
#include "DorvCore/model/ModelEnums.h"
#include "DorvCore/json/DotNetJson.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using namespace dorv;

namespace {
// Maps every case, in the order allCases yields it, to the name DotNetEnum writes, so a renamed or
// reordered case shows up as a changed vector.
template <typename E> std::vector<std::string_view> wireNames() {
    std::vector<std::string_view> names;
    for (E value : allCases<E>())
        names.push_back(DotNetEnum::name(value));
    return names;
}
} // namespace

// Each list is the exact name sequence by ordinal. Inserting a case anywhere but the end would
// shift the raw values that fromRaw maps back.
TEST(ModelEnums, WireNamesAreTheInterchangeVocabularyInOrdinalOrder) {
    using V = std::vector<std::string_view>;
    EXPECT_EQ(wireNames<MediaKind>(), (V{"File", "Capture", "Ndi", "Image", "Composite", "Audio"}));
    EXPECT_EQ(wireNames<LayerSourceKind>(),
              (V{"File", "Image", "Ndi", "Capture", "Color", "Timer", "Pattern", "Text", "Audio"}));
    EXPECT_EQ(wireNames<WaitScreenMode>(), (V{"Black", "Logo", "Image"}));
    EXPECT_EQ(wireNames<TransitionKind>(), (V{"Cut", "Fade"}));
    EXPECT_EQ(wireNames<TimerMode>(), (V{"Countdown", "CountUp", "Clock"}));
    EXPECT_EQ(wireNames<AuxOutputMode>(), (V{"Multiview", "Input"}));
    EXPECT_EQ(wireNames<AudioBusId>(), (V{"Master", "A", "B", "C"}));
    EXPECT_EQ(wireNames<VideoEncoder>(), (V{"X264", "Nvenc", "Amf", "Qsv", "Auto"}));
    EXPECT_EQ(wireNames<CaptureMethod>(), (V{"Auto", "DesktopDuplication", "Gdi"}));
}

// fromRaw accepts only ordinals inside the case list: MediaKind has six cases, so 5 is audio and 6
// gives nullopt, and -1 never maps. rawValue and allCases agree on the same ordering.
TEST(ModelEnums, RawValuesOutsideTheCasesGiveNothing) {
    EXPECT_EQ(DotNetEnum::fromRaw<MediaKind>(6), std::nullopt);
    EXPECT_EQ(DotNetEnum::fromRaw<MediaKind>(5), MediaKind::audio);
    EXPECT_EQ(DotNetEnum::fromRaw<TimerMode>(-1), std::nullopt);
    EXPECT_EQ(DotNetEnum::fromRaw<CaptureMethod>(-1), std::nullopt);
    EXPECT_EQ(DotNetEnum::fromRaw<VideoEncoder>(4), VideoEncoder::auto_);
    EXPECT_EQ(rawValue(LayerSourceKind::pattern), 6);
    auto layerKinds = allCases<LayerSourceKind>();
    ASSERT_EQ(layerKinds.size(), 9u);
    EXPECT_EQ(layerKinds.front(), LayerSourceKind::file);
    EXPECT_EQ(layerKinds.back(), LayerSourceKind::audio);
}

// Sorting follows the ordinal, so master comes before a, b and c; busName gives the long label and
// shortName a single letter.
TEST(ModelEnums, BusesSortMasterFirstAndCarryTheirNames) {
    std::vector<AudioBusId> buses{AudioBusId::c, AudioBusId::a, AudioBusId::master, AudioBusId::b};
    std::sort(buses.begin(), buses.end());
    EXPECT_EQ(buses, (std::vector<AudioBusId>{AudioBusId::master, AudioBusId::a, AudioBusId::b, AudioBusId::c}));
    EXPECT_LT(AudioBusId::master, AudioBusId::a);
    EXPECT_EQ(busName(AudioBusId::master), "MASTER");
    EXPECT_EQ(busName(AudioBusId::b), "BUS B");
    EXPECT_EQ(shortName(AudioBusId::master), "M");
    EXPECT_EQ(shortName(AudioBusId::c), "C");
}

// label gives the Portuguese text shown to the operator for each mode.
TEST(ModelEnums, OperatorLabels) {
    EXPECT_EQ(label(WaitScreenMode::logo), "Logo Sarvondel");
    EXPECT_EQ(label(WaitScreenMode::image), "Imagem personalizada");
    EXPECT_EQ(label(TransitionKind::cut), "Corte (CUT)");
    EXPECT_EQ(label(TimerMode::countUp), "Progressivo");
    EXPECT_EQ(label(TimerMode::clock), "Relógio");
}
