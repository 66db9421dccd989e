/*
 * Turns the bytes of an exported LED screen file into a Result. It decodes the JSON, checks the
 * Kind string and the format version, then reads the Led3D section into fresh settings. Each
 * screen is then normalised, and the optional title and canvas size are read. Every refusal is a
 * Led3DImportError carrying one of three Led3DPanels texts: not a file (bad JSON, wrong kind, or a
 * section that fails to load), newer (a version above formatVersion), or empty (no screens).
 */
#include "DorvCore/led3d/Led3DImport.h"

#include "DorvCore/json/DotNetJson.h"
#include "DorvCore/led3d/Led3DPanel.h"
#include "DorvCore/util/TextTrim.h"

#include <algorithm>
#include <cmath>

namespace dorv::Led3DImport {

namespace {
namespace Led3DImportKey {
// Member names of the file's top-level JSON object, looked up through JsonReader::find.
constexpr std::string_view kind = "Kind";
constexpr std::string_view formatVersion = "FormatVersion";
constexpr std::string_view led3D = "Led3D";
constexpr std::string_view title = "Title";
constexpr std::string_view canvasWidth = "CanvasWidth";
constexpr std::string_view canvasHeight = "CanvasHeight";
} // namespace Led3DImportKey

// A JSON number (or true and false as 1 and 0) rounded half away from zero while its magnitude is below
// 2147483647; anything else, strings of digits included, reads as 0.
std::int64_t wholeNumber(const Json *node) {
    // A missing key arrives as null, so an absent version or canvas size reads as 0.
    if (!node || !(node->is_number() || node->is_boolean()))
        return 0;
    double value = node->is_boolean() ? (node->get<bool>() ? 1.0 : 0.0) : node->get<double>();
    // Examples: 2.5 gives 3, -2.5 gives -3, 1e12 gives 0, and true gives 1.
    if (!std::isfinite(value) || std::abs(value) >= 2147483647.0)
        return 0;
    return std::int64_t(std::round(value));
}

bool allFinite(const std::vector<double> &values) {
    return std::all_of(values.begin(), values.end(), [](double v) { return std::isfinite(v); });
}

// Identifiers in the file are never used; shape lists that do not fit the column count go.
void normalise(Led3DScreen &screen) {
    // Each imported screen gets a new random id, so no id from the file reaches the project.
    screen.id = Uuid::random();
    if (screen.name && TextTrim::whitespace(*screen.name).empty())
        screen.name.reset();
    // A screen of 4 columns needs exactly 3 seams and 4 bends; a list of any other length, or one
    // holding NaN or infinity, is dropped.
    const auto columns = std::size_t(screen.columnCount());
    if (screen.seams && (screen.seams->size() != columns - 1 || !allFinite(*screen.seams)))
        screen.seams.reset();
    if (screen.bends && (screen.bends->size() != columns || !allFinite(*screen.bends)))
        screen.bends.reset();
    // A front setting is kept only while frontColumns() yields a range for this screen.
    if (screen.front && !screen.frontColumns())
        screen.front.reset();
}

} // namespace

Result parse(std::string_view bytes) {
    Json root;
    try {
        // Decode failures become the not-a-file text rather than escaping as JSON errors.
        root = DotNetJson::parse(bytes);
    } catch (const JsonDecodeError &) {
        throw Led3DImportError(Led3DPanels::importNotFile);
    }
    if (!root.is_object())
        throw Led3DImportError(Led3DPanels::importNotFile);
    JsonReader in(root);
    const Json *kindNode = in.find(Led3DImportKey::kind);
    // Kind must equal the constant exactly; a missing, non-string or different value is refused as
    // another kind of file.
    if (!kindNode || !kindNode->is_string() || kindNode->get<std::string>() != kind)
        throw Led3DImportError(Led3DPanels::importNotFile);
    // A missing or non-numeric version reads as 0 and passes; 1.4 rounds to 1 and passes, while
    // 1.5 rounds to 2 and is refused as newer.
    if (wholeNumber(in.find(Led3DImportKey::formatVersion)) > formatVersion)
        throw Led3DImportError(Led3DPanels::importNewer);

    Result result;
    // Settings start as defaults, so a missing or non-object Led3D section leaves them for the
    // screen check below to judge.
    result.settings = std::make_shared<Led3DSettings>();
    if (const Json *section = in.find(Led3DImportKey::led3D); section && section->is_object()) {
        try {
            *result.settings = Led3DSettings::fromJson(*section);
        } catch (const std::exception &) {
            // Any exception from fromJson is reported as not a file.
            throw Led3DImportError(Led3DPanels::importNotFile);
        }
    }
    // This check comes first because the loop below dereferences the screens list.
    if (!result.settings->hasScreens())
        throw Led3DImportError(Led3DPanels::importEmpty);
    for (auto &screen : *result.settings->screens)
        normalise(*screen);

    if (auto title = in.optionalString(Led3DImportKey::title)) {
        std::string_view trimmed = TextTrim::whitespace(*title);
        if (!trimmed.empty())
            result.title = std::string(trimmed);
    }
    // Negative or unreadable sizes become 0, which Result treats as unknown.
    result.canvasWidth = std::max<std::int64_t>(wholeNumber(in.find(Led3DImportKey::canvasWidth)), 0);
    result.canvasHeight = std::max<std::int64_t>(wholeNumber(in.find(Led3DImportKey::canvasHeight)), 0);
    return result;
}

} // namespace dorv::Led3DImport
