/*
 * Builds PNG file names for snapshots of an input and picks a free path for them. clean walks the
 * name one code point at a time, replaces characters that cannot sit in a file-name component,
 * trims it and caps its length in UTF-16 units. name appends the position as hours, minutes and
 * seconds. unique asks the caller's exists callback about each candidate path until one is free.
 */
#include "DorvCore/util/InputSnapshotName.h"

#include "DorvCore/util/DotNetText.h"
#include "DorvCore/util/NumberText.h"
#include "DorvCore/util/TextTrim.h"

#include <unicode/unistr.h>

#include <cmath>
#include <cstdint>
#include <limits>

namespace dorv::InputSnapshotName {

namespace {

constexpr std::size_t maxUtf16Units = 80;

std::string clean(std::string_view inputName) {
    std::string replaced;
    replaced.reserve(inputName.size());
    for (std::size_t i = 0; i < inputName.size();) {
        const char32_t cp = DotNetText::nextCodePoint(inputName, i);
        switch (cp) {
        case U'\\':
        case U'/':
        case U':':
        case U'*':
        case U'?':
        case U'"':
        case U'<':
        case U'>':
        case U'|':
            // Each rejected code point becomes a single '-', so a multi-byte character never turns
            // into several dashes.
            replaced += '-';
            break;
        default:
            if (cp < 0x20)
                replaced += '-';
            else
                DotNetText::appendUtf8(cp, replaced);
        }
    }
    // Trimming happens before the length check and again after truncation, because cutting can
    // leave a new trailing space or full stop.
    std::string result(TextTrim::ascii(replaced, " ."));
    icu::UnicodeString units = icu::UnicodeString::fromUTF8(result);
    // The limit counts UTF-16 units, so a character outside the Basic Multilingual Plane counts as
    // two.
    if (std::size_t(units.length()) > maxUtf16Units) {
        // A surrogate pair cut in half leaves a lone surrogate, which the conversion back to UTF-8 turns
        // into U+FFFD.
        units.truncate(int32_t(maxUtf16Units));
        std::string cut;
        units.toUTF8String(cut);
        result = std::string(TextTrim::ascii(cut, " ."));
    }
    return result.empty() ? "Imagem" : result;
}

} // namespace

std::string name(std::string_view inputName, std::optional<double> positionSeconds) {
    const std::string base = clean(inputName);
    if (!positionSeconds || !std::isfinite(*positionSeconds) || *positionSeconds < 0)
        return base + ".png";
    // Fractions are dropped, and huge values clamp to the largest int64 before the divisions:
    // 3725.9 s gives s=3725, hours 1, minutes 2, seconds 5, so "Cam - 01.02.05.png".
    const double whole = std::trunc(*positionSeconds);
    const std::int64_t s =
        NumberText::fitsInt64(whole) ? std::int64_t(whole) : std::numeric_limits<std::int64_t>::max();
    return base + " - " + NumberText::padded(s / 3600, 2) + "." + NumberText::padded((s / 60) % 60, 2) + "." +
           NumberText::padded(s % 60, 2) + ".png";
}

std::string unique(std::string_view folder, std::string_view fileName,
                   const std::function<bool(const std::string &)> &exists) {
    const std::string prefix = folder.ends_with('/') ? std::string(folder) : std::string(folder) + "/";
    std::string candidate = prefix + std::string(fileName);
    if (!exists(candidate))
        return candidate;
    const std::size_t dot = fileName.rfind('.');
    // A dot at index 0 counts as no extension, so ".png" becomes ".png (2)" rather than "
    // (2).png".
    const bool hasExtension = dot != std::string_view::npos && dot != 0;
    const std::string_view base = hasExtension ? fileName.substr(0, dot) : fileName;
    const std::string extension = hasExtension ? std::string(fileName.substr(dot)) : std::string();
    // The loop ends only when exists reports a free candidate; "a.png" tries "a (2).png", then "a
    // (3).png" and so on.
    for (std::int64_t n = 2;; ++n) {
        candidate = prefix + std::string(base) + " (" + NumberText::integer(n) + ")" + extension;
        if (!exists(candidate))
            return candidate;
    }
}

} // namespace dorv::InputSnapshotName
