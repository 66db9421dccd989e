/*
 * Moves the five per-screen keys between the stored LED and aux outputs, their JSON form and the
 * detached copy the editor works on, and supplies the output views' texts and NDI frame sizing.
 * `keysOf` and `writeKeys` are templates shared by both settings types, so both must keep fields
 * with these exact names. Writing normalises the keys: an empty slice list and an off switch
 * become absent, and the name is trimmed. `sameAs` applies the same normalisation, so an edited
 * copy that would store the same as the original compares equal to it. The JSON templates are
 * defined here and instantiated only for the two settings types.
 */
#include "DorvCore/model/OutputScreenKeys.h"

#include "DorvCore/model/ModelJson.h"
#include "DorvCore/model/Rounding.h"
#include "DorvCore/util/NumberText.h"
#include "DorvCore/util/TextTrim.h"

#include <algorithm>
#include <cmath>

namespace dorv {
namespace {

// The JSON keys of the screen keys in a stored output.
namespace OutputScreenKey {
// These names are what stored outputs contain, and renaming one stops older files from reading
// that key.
constexpr std::string_view slices = "Slices";
constexpr std::string_view screenWidth = "ScreenWidth";
constexpr std::string_view screenHeight = "ScreenHeight";
constexpr std::string_view ndi = "Ndi";
constexpr std::string_view ndiName = "NdiName";
} // namespace OutputScreenKey

// A name trimmed of blanks and line breaks; absent when nothing is left.
std::optional<std::string> trimmedName(const std::optional<std::string> &name) {
    if (!name)
        return std::nullopt;
    // Trims surrounding blanks and line breaks; "  LED \n" becomes "LED", and "   " becomes
    // absent.
    std::string_view trimmed = TextTrim::whitespace(*name);
    if (trimmed.empty())
        return std::nullopt;
    return std::string(trimmed);
}

template <typename Settings> OutputScreenKeys keysOf(const Settings &output) {
    // The slices are copied, so edits to the editor's copy never reach the stored output until
    // `write`.
    return OutputScreenKeys(OutputScreenKeys::cloneSlices(output.slices), output.screenWidth, output.screenHeight,
                            output.ndi, output.ndiName);
}

template <typename Settings> void writeKeys(const OutputScreenKeys &keys, Settings &output) {
    output.slices = OutputScreenKeys::cloneSlices(keys.slices);
    output.screenWidth = keys.screenWidth;
    output.screenHeight = keys.screenHeight;
    // An off switch is stored as absent, so false and absent write the same JSON.
    output.ndi = keys.isNdi() ? std::optional<bool>(true) : std::nullopt;
    output.ndiName = trimmedName(keys.ndiName);
}

// The upper limit for each side of an NDI frame.
constexpr std::int64_t maxNdiSide = 16384;

} // namespace

template <typename Output> void OutputScreenKeys::readJson(const JsonReader &in, Output &output) {
    // Each key falls back on its own; unreadable slice entries are skipped and counted rather than
    // failing the whole output.
    output.slices = in.list<OutputSlice>(OutputScreenKey::slices, &output.droppedOnRead);
    output.screenWidth = ModelJson::strictInteger(in, OutputScreenKey::screenWidth);
    output.screenHeight = ModelJson::strictInteger(in, OutputScreenKey::screenHeight);
    output.ndi = ModelJson::strictBool(in, OutputScreenKey::ndi);
    output.ndiName = in.optionalString(OutputScreenKey::ndiName);
}

template <typename Output> void OutputScreenKeys::writeJson(JsonWriter &out, const Output &output) {
    // Absent keys are omitted only when the writer skips nulls; otherwise they are written as
    // null.
    bool skip = out.skipNulls();
    out.encodeMaybe(OutputScreenKey::slices, output.slices, skip);
    out.encodeMaybe(OutputScreenKey::screenWidth, output.screenWidth, skip);
    out.encodeMaybe(OutputScreenKey::screenHeight, output.screenHeight, skip);
    out.encodeMaybe(OutputScreenKey::ndi, output.ndi, skip);
    out.encodeMaybe(OutputScreenKey::ndiName, output.ndiName, skip);
}

// Because the templates live in this file, only these two output types can call them.
template void OutputScreenKeys::readJson(const JsonReader &, OutputSettings &);
template void OutputScreenKeys::readJson(const JsonReader &, AuxOutputSettings &);
template void OutputScreenKeys::writeJson(JsonWriter &, const OutputSettings &);
template void OutputScreenKeys::writeJson(JsonWriter &, const AuxOutputSettings &);

OutputScreenKeys OutputScreenKeys::of(const OutputSettings &output) {
    return keysOf(output);
}
OutputScreenKeys OutputScreenKeys::of(const AuxOutputSettings &output) {
    return keysOf(output);
}
void OutputScreenKeys::write(OutputSettings &output) const {
    writeKeys(*this, output);
}
void OutputScreenKeys::write(AuxOutputSettings &output) const {
    writeKeys(*this, output);
}

// The checks run from the cheapest to the most costly: sizes, switch and name first, then every
// slice.
bool OutputScreenKeys::sameAs(const OutputScreenKeys *other) const {
    if (!other)
        return false;
    if (screenWidth != other->screenWidth || screenHeight != other->screenHeight)
        return false;
    if (isNdi() != other->isNdi())
        return false;
    if (trimmedName(ndiName) != trimmedName(other->ndiName))
        return false;
    // A shared empty list stands in for an absent one, so absent and empty lists compare equal.
    static const std::vector<OutputSlice> none;
    const auto &mine = slices ? *slices : none;
    const auto &theirs = other->slices ? *other->slices : none;
    if (mine.size() != theirs.size())
        return false;
    // Slices are compared in order, so the same slices listed in a different order are not the
    // same.
    for (std::size_t i = 0; i < mine.size(); ++i)
        if (!sameSlice(&mine[i], theirs[i]))
            return false;
    return true;
}

std::optional<std::vector<OutputSlice>>
OutputScreenKeys::cloneSlices(const std::optional<std::vector<OutputSlice>> &slices) {
    // An empty list yields absent, which is why `write` never stores an empty list.
    if (!slices || slices->empty())
        return std::nullopt;
    std::vector<OutputSlice> copies;
    copies.reserve(slices->size());
    for (const OutputSlice &slice : *slices)
        copies.push_back(cloneSlice(slice));
    return copies;
}

bool OutputScreenKeys::sameSlice(const OutputSlice *a, const OutputSlice &b) {
    if (!a)
        return false;
    return a->id == b.id && a->name == b.name && a->enabled == b.enabled && a->inX == b.inX && a->inY == b.inY &&
           a->inW == b.inW && a->inH == b.inH && a->outX == b.outX && a->outY == b.outY && a->outW == b.outW &&
           a->outH == b.outH && a->rotation == b.rotation && a->flipH == b.flipH && a->flipV == b.flipV;
}

bool OutputScreenKeys::anySliceEnabled() const {
    return slices && std::any_of(slices->begin(), slices->end(), [](const OutputSlice &s) { return s.enabled; });
}

std::optional<OutputScreenKeys::Size> OutputScreenKeys::designSize() const {
    if (screenWidth && screenHeight && *screenWidth > 0 && *screenHeight > 0)
        return Size{*screenWidth, *screenHeight};
    return std::nullopt;
}

std::shared_ptr<const ScreenLayout> OutputScreenKeys::layout() const {
    return ScreenLayout::from(slices, screenWidth, screenHeight);
}

bool OutputScreenKeys::toggleAllSlices() {
    if (!hasSlices())
        return false;
    // Slices turn on only when none is on now; one enabled slice among ten makes the toggle switch
    // all ten off.
    const bool turnOn = !anySliceEnabled();
    for (OutputSlice &slice : *slices)
        slice.enabled = turnOn;
    return turnOn;
}

std::string OutputScreenKeys::toggleSlicesText(bool anySliceOn) {
    return anySliceOn ? "Desligar todas as fatias" : "Ligar todas as fatias";
}

std::string OutputScreenKeys::monitorLabel(const std::optional<std::string> &monitorName, std::int64_t outputNumber) {
    // A name made only of blanks counts as no name and falls back on the output number.
    if (auto name = trimmedName(monitorName))
        return "Monitor de " + *name;
    return "Monitor da Saída " + std::to_string(outputNumber);
}

std::string OutputScreenKeys::defaultNdiName(std::optional<std::int64_t> outputNumber) {
    if (!outputNumber)
        return "Sarvondel Studio - LED";
    return "Sarvondel Studio - Saída " + std::to_string(*outputNumber);
}

std::string OutputScreenKeys::ndiNameOrDefault(std::optional<std::int64_t> outputNumber) const {
    if (auto name = trimmedName(ndiName))
        return *name;
    return defaultNdiName(outputNumber);
}

std::string OutputScreenKeys::connections(std::int64_t count) {
    if (count == 1)
        return "1 conexão";
    // Zero and negative counts both give "0 conexões".
    return std::to_string(std::max<std::int64_t>(count, 0)) + " conexões";
}

std::string OutputScreenKeys::ndiStatus(std::string_view status, std::string_view name, std::int64_t count) {
    return std::string(status) + " · NDI '" + std::string(name) + "' · " + connections(count);
}

std::string OutputScreenKeys::fpsLabel(double rate) {
    // Rounds to hundredths, half to even. For example, the NTSC rate 29.97002997 gives
    // 2997.002997, which rounds to 2997, so the label is "29,97"; 30.0 is whole and prints as
    // "30". The magnitude bound keeps the integer conversion in range.
    const double value = Rounding::halfEven(rate * 100) / 100;
    if (value == std::trunc(value) && std::fabs(value) < 1e15)
        return std::to_string(std::int64_t(value));
    return NumberText::commaDecimal(value, 2);
}

std::optional<std::string> OutputScreenKeys::ndiWarning(std::int64_t width, std::int64_t height, double rate) {
    // The pixel product is taken in doubles, so large sides cannot overflow. Exactly 3840 × 2160
    // is not heavy, and 29.97 or 30 fps stay under the 30.5 threshold, while 60 fps always warns.
    const bool heavyPixels = double(width) * double(height) > double(ndiHeavyPixels);
    if (!heavyPixels && rate <= ndiHeavyFps)
        return std::nullopt;
    return "NDI em " + std::to_string(width) + " × " + std::to_string(height) + " a " + fpsLabel(rate) +
           " fps: acima de 3840 × 2160 ou de 30 fps a compressão do NDI pesa na CPU.";
}

OutputScreenKeys::Size OutputScreenKeys::ndiSize(std::optional<std::int64_t> screenWidth,
                                                 std::optional<std::int64_t> screenHeight, std::int64_t canvasWidth,
                                                 std::int64_t canvasHeight, bool program) {
    Size size;
    // The screen size wins only when both sides are positive; otherwise a program screen uses the
    // canvas.
    if (screenWidth && screenHeight && *screenWidth > 0 && *screenHeight > 0)
        size = {*screenWidth, *screenHeight};
    else if (program && canvasWidth >= 1 && canvasHeight >= 1)
        size = {canvasWidth, canvasHeight};
    else
        return {defaultNdiWidth, defaultNdiHeight};
    // Only the width is made even. 1081 becomes 1080 and 3 becomes 2, while values up to 2 become
    // 2 and values above 16384 become 16384 (16384 is already even).
    if (size.width <= 2)
        size.width = 2;
    else if (size.width > maxNdiSide)
        size.width = maxNdiSide;
    else
        size.width &= ~std::int64_t(1);
    // The height is only clamped, so an odd height such as 1081 stays odd.
    size.height = std::clamp<std::int64_t>(size.height, 2, maxNdiSide);
    return size;
}

} // namespace dorv
