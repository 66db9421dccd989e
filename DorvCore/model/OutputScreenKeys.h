#pragma once
// The five per-screen settings every output screen carries (the LED output and each aux output): its
// slices, design size, NDI switch and NDI name. The advanced output editor edits a detached copy of each
// screen, compares it with the stored one and writes it back; the output views share its texts.
#include "DorvCore/model/AuxOutputSettings.h"
#include "DorvCore/model/OutputSettings.h"
#include "DorvCore/model/OutputSlice.h"
#include "DorvCore/model/ScreenLayout.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dorv {

struct OutputScreenKeys {
    static constexpr std::int64_t defaultNdiWidth = 1920;
    static constexpr std::int64_t defaultNdiHeight = 1080;
    static constexpr std::int64_t ndiHeavyPixels = 3840 * 2160; // above this, NDI compression weighs on the CPU
    static constexpr double ndiHeavyFps = 30.5;                 // and above this frame rate

    std::optional<std::vector<OutputSlice>> slices; // absent or empty: the screen shows the whole program
    std::optional<std::int64_t> screenWidth;        // the design area (and NDI frame) width
    std::optional<std::int64_t> screenHeight;
    std::optional<bool> ndi; // true: the screen is sent as an NDI source
    std::optional<std::string> ndiName;

    OutputScreenKeys() = default;
    OutputScreenKeys(std::optional<std::vector<OutputSlice>> slices, std::optional<std::int64_t> screenWidth,
                     std::optional<std::int64_t> screenHeight, std::optional<bool> ndi,
                     std::optional<std::string> ndiName)
        : slices(std::move(slices)), screenWidth(screenWidth), screenHeight(screenHeight), ndi(ndi),
          ndiName(std::move(ndiName)) {}

    // The screen keys of a stored output, with copies of its slices.
    static OutputScreenKeys of(const OutputSettings &output);
    static OutputScreenKeys of(const AuxOutputSettings &output);
    // Stores the keys: copies of the slices (an empty list is stored as none), the sizes as they are, the
    // NDI switch only when on, and the NDI name trimmed (a blank name as none).
    void write(OutputSettings &output) const;
    void write(AuxOutputSettings &output) const;
    // Reads and writes the five keys in the JSON form of a stored output (`OutputSettings` or
    // `AuxOutputSettings`, which store them under the same names in the same order); reading counts
    // unreadable slices in the output's `droppedOnRead`.
    template <typename Output> static void readJson(const JsonReader &in, Output &output);
    template <typename Output> static void writeJson(JsonWriter &out, const Output &output);
    OutputScreenKeys clone() const {
        return OutputScreenKeys(cloneSlices(slices), screenWidth, screenHeight, ndi, ndiName);
    }
    // Whether the keys would store the same: an NDI switch that is off equals none, a blank NDI name equals
    // none, no slice list equals an empty one. Never the same as no other.
    bool sameAs(const OutputScreenKeys *other) const;

    static OutputSlice cloneSlice(const OutputSlice &slice) { return slice; }
    // Copies of every slice; an absent or empty list gives absent.
    static std::optional<std::vector<OutputSlice>> cloneSlices(const std::optional<std::vector<OutputSlice>> &slices);
    // Every field equal, the identifier included; false when the first is absent.
    static bool sameSlice(const OutputSlice *a, const OutputSlice &b);

    bool isNdi() const { return ndi.value_or(false); }
    bool hasSlices() const { return slices && !slices->empty(); }
    bool anySliceEnabled() const;
    struct Size {
        std::int64_t width = 0;
        std::int64_t height = 0;
        bool operator==(const Size &) const = default;
    };
    // The design size when both sides are present and above 0.
    std::optional<Size> designSize() const;
    // The screen's layout, or null when no slice is enabled.
    std::shared_ptr<const ScreenLayout> layout() const;

    // With no slice: false, nothing changes. With some slice on: all off, false. Otherwise all on, true.
    bool toggleAllSlices();
    static std::string toggleSlicesText(bool anySliceOn);

    // "Monitor de <name>", or "Monitor da Saída <n>" without a (non-blank) name.
    static std::string monitorLabel(const std::optional<std::string> &monitorName, std::int64_t outputNumber);
    // "Sarvondel Studio - LED" for the main output (no number), "Sarvondel Studio - Saída <n>" otherwise.
    static std::string defaultNdiName(std::optional<std::int64_t> outputNumber);
    std::string ndiNameOrDefault(std::optional<std::int64_t> outputNumber) const;
    // "1 conexão", "<n> conexões" (negative counts as 0).
    static std::string connections(std::int64_t count);
    // "<status> · NDI '<name>' · <connections>".
    static std::string ndiStatus(std::string_view status, std::string_view name, std::int64_t count);
    // A frame rate with at most two decimals and a decimal comma: "30", "29,97", "29,5".
    static std::string fpsLabel(double rate);
    // The warning for an NDI frame above 3840 x 2160 pixels or above 30 fps; nothing otherwise.
    static std::optional<std::string> ndiWarning(std::int64_t width, std::int64_t height, double rate);

    // The NDI frame size: the screen size when set, else the canvas for a program screen, else 1920 x 1080
    // as it is; a used size is limited to 2 .. 16384 and its width made even.
    static Size ndiSize(std::optional<std::int64_t> screenWidth, std::optional<std::int64_t> screenHeight,
                        std::int64_t canvasWidth, std::int64_t canvasHeight, bool program);
    Size ndiSize(std::int64_t canvasWidth, std::int64_t canvasHeight, bool program) const {
        return ndiSize(screenWidth, screenHeight, canvasWidth, canvasHeight, program);
    }
};

} // namespace dorv
