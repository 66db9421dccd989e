/*
 * Builds the labels an aux output shows and reads and writes its settings. title() trims blanks
 * with ICU and falls back to a numbered label; shortTitle() counts grapheme clusters with an ICU
 * character break iterator and cuts to a limit with an ellipsis. fromJson and toJson handle this
 * record's own keys first, then hand the same reader or writer to OutputScreenKeys for the keys it
 * reads and writes.
 */
#include "DorvCore/model/AuxOutputSettings.h"

#include "DorvCore/model/ModelJson.h"
#include "DorvCore/model/OutputScreenKeys.h"

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <memory>

namespace dorv {

namespace {
namespace AuxOutputSettingsKey {
constexpr std::string_view id = "Id";
constexpr std::string_view monitorDeviceName = "MonitorDeviceName";
constexpr std::string_view topmost = "Topmost";
constexpr std::string_view autoOpen = "AutoOpen";
constexpr std::string_view mode = "Mode";
constexpr std::string_view inputId = "InputId";
constexpr std::string_view columns = "Columns";
constexpr std::string_view showDecks = "ShowDecks";
constexpr std::string_view showLabels = "ShowLabels";
constexpr std::string_view program = "Program";
constexpr std::string_view name = "Name";
} // namespace AuxOutputSettingsKey

// Tabs and Unicode space separators count as blank; line breaks and other controls count as
// content.
bool isBlank(UChar32 c) {
    return c == '\t' || u_charType(c) == U_SPACE_SEPARATOR;
}

// `text` without space separators and tabs at its start (when `start`) and at its end.
icu::UnicodeString trimBlanks(const icu::UnicodeString &text, bool start) {
    // Indices are UTF-16 code units; moveIndex32 steps by code point, so a surrogate pair is never
    // split.
    int32_t begin = 0;
    int32_t end = text.length();
    while (start && begin < end && isBlank(text.char32At(begin)))
        begin = text.moveIndex32(begin, 1);
    // The end is always trimmed; shortTitle passes false because title() has already trimmed the
    // start.
    while (end > begin) {
        int32_t previous = text.moveIndex32(end, -1);
        if (!isBlank(text.char32At(previous)))
            break;
        end = previous;
    }
    return icu::UnicodeString(text, begin, end - begin);
}

std::string utf8(const icu::UnicodeString &text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

} // namespace

std::string AuxOutputSettings::title(const std::optional<std::string> &name, std::int64_t number) {
    if (name) {
        // "  Palco " gives "Palco"; a name of only blanks gives the numbered fallback.
        std::string trimmed = utf8(trimBlanks(icu::UnicodeString::fromUTF8(*name), true));
        if (!trimmed.empty())
            return trimmed;
    }
    return "Saída " + std::to_string(number);
}

std::string AuxOutputSettings::shortTitle(const std::optional<std::string> &name, std::int64_t number,
                                          std::int64_t max) {
    std::string full = title(name, number);
    // A limit below 1 is treated as 1, which cuts any longer title down to "…" alone.
    if (max < 1)
        max = 1;
    icu::UnicodeString text = icu::UnicodeString::fromUTF8(full);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> characters(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    // Without a break iterator the title is returned uncut.
    if (U_FAILURE(status))
        return full;
    characters->setText(text);
    // The end of the first max - 1 characters, and whether there are more than max in all.
    int32_t keepEnd = 0;
    std::int64_t count = 0;
    // With max = 4 and "Saída 12": keepEnd is set after "Saí" (count 3), the loop stops at count
    // 5, and the result is "Saí…".
    for (int32_t boundary = characters->next(); boundary != icu::BreakIterator::DONE; boundary = characters->next()) {
        ++count;
        if (count == max - 1)
            keepEnd = boundary;
        if (count > max)
            break;
    }
    // A title of exactly `max` characters fits and keeps its last character instead of an
    // ellipsis.
    if (count <= max)
        return full;
    // Trailing blanks are dropped so "…" never follows a space; the result is at most max - 1
    // characters plus the ellipsis.
    icu::UnicodeString kept = trimBlanks(icu::UnicodeString(text, 0, keepEnd), false);
    return utf8(kept) + "…";
}

AuxOutputSettings AuxOutputSettings::fromJson(const Json &value) {
    JsonReader in(value);
    AuxOutputSettings a;
    a.id = in.uuid(AuxOutputSettingsKey::id);
    a.monitorDeviceName = in.optionalString(AuxOutputSettingsKey::monitorDeviceName);
    // Defaults match a new record's: topmost, multiview, four columns, decks and labels shown.
    a.topmost = in.readBool(AuxOutputSettingsKey::topmost, true);
    a.autoOpen = in.readBool(AuxOutputSettingsKey::autoOpen, false);
    a.mode = in.value(AuxOutputSettingsKey::mode, AuxOutputMode::multiview);
    a.inputId = in.uuid(AuxOutputSettingsKey::inputId);
    a.columns = in.readInt(AuxOutputSettingsKey::columns, 4);
    a.showDecks = in.readBool(AuxOutputSettingsKey::showDecks, true);
    a.showLabels = in.readBool(AuxOutputSettingsKey::showLabels, true);
    a.program = ModelJson::strictBool(in, AuxOutputSettingsKey::program);
    a.name = in.optionalString(AuxOutputSettingsKey::name);
    // Read after this record's own keys, into the same object.
    OutputScreenKeys::readJson(in, a);
    return a;
}

void AuxOutputSettings::toJson(JsonWriter &out) const {
    // Read once and used for every optional field.
    bool skip = out.skipNulls();
    out.encodeUUID(AuxOutputSettingsKey::id, id, skip);
    out.encodeMaybe(AuxOutputSettingsKey::monitorDeviceName, monitorDeviceName, skip);
    out.encode(AuxOutputSettingsKey::topmost, topmost);
    out.encode(AuxOutputSettingsKey::autoOpen, autoOpen);
    out.encodeValue(AuxOutputSettingsKey::mode, mode);
    out.encodeUUID(AuxOutputSettingsKey::inputId, inputId, skip);
    out.encode(AuxOutputSettingsKey::columns, columns);
    out.encode(AuxOutputSettingsKey::showDecks, showDecks);
    out.encode(AuxOutputSettingsKey::showLabels, showLabels);
    out.encodeMaybe(AuxOutputSettingsKey::program, program, skip);
    out.encodeMaybe(AuxOutputSettingsKey::name, name, skip);
    // Written after this record's own keys, as fromJson reads them.
    OutputScreenKeys::writeJson(out, *this);
}

} // namespace dorv
