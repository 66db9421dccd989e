#include "DorvCore/syncdoc/PortablePath.h"

#include "DorvCore/util/DotNetText.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <memory>
#include <vector>

namespace dorv::PortablePath {

namespace {

constexpr std::array<std::string_view, 11> reservedNames{"CON",  "PRN",  "AUX",  "NUL",  "COM1", "COM2",
                                                         "COM3", "COM4", "LPT1", "LPT2", "LPT3"};

bool isForbidden(UChar32 c) {
    if (c >= 0 && c < 32)
        return true;
    switch (c) {
    case '<':
    case '>':
    case ':':
    case '"':
    case '/':
    case '\\':
    case '|':
    case '?':
    case '*':
        return true;
    default:
        return false;
    }
}

// The ends of the user-perceived characters of `text`, in order.
std::vector<int32_t> characterEnds(const icu::UnicodeString &text) {
    std::vector<int32_t> ends;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> characters(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !characters) {
        // Without break rules every code point counts as one character.
        for (int32_t at = 0; at < text.length();) {
            at = text.moveIndex32(at, 1);
            ends.push_back(at);
        }
        return ends;
    }
    characters->setText(text);
    for (int32_t end = characters->next(); end != icu::BreakIterator::DONE; end = characters->next())
        ends.push_back(end);
    return ends;
}

icu::UnicodeString unicode(std::string_view text) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), int32_t(text.size())));
}

std::string utf8(const icu::UnicodeString &text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

} // namespace

std::string fileName(std::string_view path) {
    std::size_t separator = path.find_last_of("/\\");
    if (separator == std::string_view::npos)
        return std::string(path);
    return std::string(path.substr(separator + 1));
}

std::string safeName(std::string_view name, int max) {
    max = std::max(max, 1);

    // A character (CR LF and a letter with its marks included) that is or holds a control character or
    // a separator becomes one "_". Checking every code point of the character, not only its first,
    // keeps a "/" from hiding behind a prefix mark.
    icu::UnicodeString source = unicode(name);
    icu::UnicodeString replaced;
    int32_t start = 0;
    for (int32_t end : characterEnds(source)) {
        bool forbidden = false;
        for (int32_t at = start; at < end; at = source.moveIndex32(at, 1))
            forbidden = forbidden || isForbidden(source.char32At(at));
        if (forbidden)
            replaced.append(UChar('_'));
        else
            replaced.append(source, start, end - start);
        start = end;
    }

    std::string text(DotNetText::trimBlanks(utf8(replaced)));
    while (!text.empty() && text.back() == '.')
        text.pop_back();
    if (text.empty())
        text = "Projeto";

    std::string upper = utf8(unicode(text).toUpper(icu::Locale::getRoot()));
    if (std::find(reservedNames.begin(), reservedNames.end(), upper) != reservedNames.end())
        text = "_" + text;

    icu::UnicodeString result = unicode(text);
    std::vector<int32_t> ends = characterEnds(result);
    if (ends.size() <= std::size_t(max))
        return text;
    text = std::string(DotNetText::trimBlanks(utf8(icu::UnicodeString(result, 0, ends[std::size_t(max) - 1]))));
    // A cut that leaves only dots (a limit of one or two on a name such as "..x") must not name the
    // folder itself or its parent.
    if (text.empty() || text.find_first_not_of('.') == std::string::npos)
        text.replace(0, text.size(), std::max<std::size_t>(text.size(), 1), '_');
    return text;
}

} // namespace dorv::PortablePath
