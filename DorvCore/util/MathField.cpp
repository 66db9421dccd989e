/*
 * Evaluates small arithmetic expressions typed in numeric fields. tryEval bounds the text's
 * length, decodes it into code points and hands them to Reader, a recursive-descent parser. In
 * Reader, sum handles + and -, product handles * and / (also × and ÷), and factor handles
 * parentheses, unary signs and number runs. readNumber decides whether the points and commas in a
 * run are thousands separators or a decimal mark. Every level advances the one shared position
 * at_, and the parse must consume the whole text before the value is rounded to a 32-bit integer.
 */
#include "DorvCore/util/MathField.h"

#include "DorvCore/util/DotNetText.h"

#include <unicode/unistr.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>
#include <vector>

namespace dorv::MathField {

namespace {

constexpr std::size_t maxUtf16Units = 200;
constexpr int maxDepth = 32;

bool isDigit(char32_t c) {
    return c >= U'0' && c <= U'9';
}

// Reads the Brazilian or plain form of one number from the characters of its run (digits, points and
// commas).
std::optional<double> readNumber(std::string run) {
    // Points are thousands separators when the part before the one comma splits at them into a first group
    // of 1 to 3 digits not starting with 0 and further groups of exactly 3 digits.
    const std::size_t commas = std::count(run.begin(), run.end(), ',');
    // With two or more commas the run cannot succeed, since every comma later counts as a decimal
    // mark and more than one fails; thousands detection is skipped for it.
    if (commas <= 1) {
        // Only the part before the comma is examined: in "1.920,5" that is "1.920", giving the
        // groups "1" and "920".
        const std::string whole = run.substr(0, run.find(','));
        std::vector<std::string> groups(1);
        for (char c : whole) {
            if (c == '.')
                groups.emplace_back();
            else
                groups.back() += c;
        }
        // A leading 0 rules out thousands, so "0.500" stays the decimal 0.5 while "1.500" means
        // 1500.
        bool thousands = groups.size() >= 2 && groups[0].size() >= 1 && groups[0].size() <= 3 && groups[0][0] != '0';
        for (std::size_t i = 0; thousands && i < groups.size(); ++i) {
            if (i > 0 && groups[i].size() != 3)
                thousands = false;
            for (char c : groups[i])
                if (!isDigit(char32_t(c)))
                    thousands = false;
        }
        // After the points go, the comma is the only separator left and becomes the decimal point
        // below: "1.920,5" reads as 1920.5.
        if (thousands)
            std::erase(run, '.');
    }
    std::size_t points = 0;
    bool digit = false;
    // Points and commas are unified as '.', so "1,5" and "1.5" both read as 1.5, while "1.2.3"
    // (groups not of three digits) keeps two points and fails.
    for (char &c : run) {
        if (c == ',' || c == '.') {
            c = '.';
            ++points;
        } else {
            digit = true;
        }
    }
    if (!digit || points > 1)
        return std::nullopt;
    // Padding with 0 lets a bare leading or trailing mark read as a fraction or a whole number:
    // ",5" becomes "0.5" and "5," becomes "5.0".
    if (run.front() == '.')
        run.insert(run.begin(), '0');
    if (run.back() == '.')
        run.push_back('0');
    double value = 0;
    const auto [end, error] = std::from_chars(run.data(), run.data() + run.size(), value);
    // The whole run must be consumed; a partial conversion counts as failure.
    if (error != std::errc() || end != run.data() + run.size())
        return std::nullopt;
    return value;
}

class Reader {
public:
    explicit Reader(std::u32string text) : text_(std::move(text)) {}

    // Depth passes unchanged through product into factor; only parentheses and unary signs deepen
    // it, so a long flat chain such as 1+1+1+... never reaches the limit.
    std::optional<double> sum(int depth) {
        auto value = product(depth);
        while (value) {
            skipBlanks();
            const char32_t c = peek();
            if (c == U'+') {
                ++at_;
                const auto rhs = product(depth);
                // A missing right operand fails the whole sum rather than stopping before the
                // operator, so "3+" gives nothing.
                if (!rhs)
                    return std::nullopt;
                *value += *rhs;
            } else if (c == U'-' || c == U'\u2212') {
                ++at_;
                const auto rhs = product(depth);
                if (!rhs)
                    return std::nullopt;
                *value -= *rhs;
            } else {
                break;
            }
        }
        return value;
    }

    // Called after sum to require that only blanks remain; "2)" leaves ")" and so fails.
    bool atEnd() {
        skipBlanks();
        return at_ == text_.size();
    }

private:
    std::optional<double> product(int depth) {
        auto value = factor(depth);
        while (value) {
            skipBlanks();
            const char32_t c = peek();
            if (c == U'*' || c == U'\u00D7') {
                ++at_;
                const auto rhs = factor(depth);
                if (!rhs)
                    return std::nullopt;
                *value *= *rhs;
            } else if (c == U'/' || c == U'\u00F7') {
                ++at_;
                const auto rhs = factor(depth);
                // Division by zero is rejected here rather than producing an infinity.
                if (!rhs || *rhs == 0)
                    return std::nullopt;
                *value /= *rhs;
            } else {
                break;
            }
        }
        return value;
    }

    std::optional<double> factor(int depth) {
        // Each enclosing parenthesis or unary sign adds one, so "-(-(...))" nested past 32 levels
        // fails instead of recursing further.
        if (depth > maxDepth)
            return std::nullopt;
        skipBlanks();
        const char32_t c = peek();
        if (c == U'(') {
            ++at_;
            const auto value = sum(depth + 1);
            skipBlanks();
            if (!value || peek() != U')')
                return std::nullopt;
            ++at_;
            return value;
        }
        if (c == U'+' || c == U'-' || c == U'\u2212') {
            ++at_;
            const auto value = factor(depth + 1);
            if (!value)
                return std::nullopt;
            return c == U'+' ? *value : -*value;
        }
        return number();
    }

    std::optional<double> number() {
        std::string run;
        // Digits, points and commas are taken greedily, so "1.920,5" reaches readNumber as one
        // run; char(...) is exact because only these ASCII characters are collected.
        while (at_ < text_.size() && (isDigit(text_[at_]) || text_[at_] == U'.' || text_[at_] == U',')) {
            run += char(text_[at_]);
            ++at_;
        }
        if (run.empty())
            return std::nullopt;
        return readNumber(std::move(run));
    }

    void skipBlanks() {
        // Besides space and tab, the no-break space U+00A0 and the narrow no-break space U+202F
        // are skipped.
        while (at_ < text_.size() &&
               (text_[at_] == U'\t' || text_[at_] == U' ' || text_[at_] == U'\u00A0' || text_[at_] == U'\u202F'))
            ++at_;
    }

    // Past the end this returns U'\0', which matches no operator or parenthesis, so the operator
    // loops stop there.
    char32_t peek() const { return at_ < text_.size() ? text_[at_] : U'\0'; }

    std::u32string text_;
    std::size_t at_ = 0;
};

} // namespace

std::optional<std::int32_t> tryEval(std::optional<std::string_view> text) {
    // A UTF-16 code unit takes at most three UTF-8 bytes, so a longer text cannot be within the limit.
    if (!text || text->size() > 3 * maxUtf16Units)
        return std::nullopt;
    const icu::UnicodeString units =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text->data(), int32_t(text->size())));
    // The exact count is checked after the byte precheck, because up to 600 bytes may still be
    // more than 200 units.
    if (std::size_t(units.length()) > maxUtf16Units)
        return std::nullopt;
    std::u32string scalars;
    for (std::size_t i = 0; i < text->size();)
        scalars += DotNetText::nextCodePoint(*text, i);

    Reader reader(std::move(scalars));
    const auto value = reader.sum(0);
    if (!value || !reader.atEnd() || !std::isfinite(*value))
        return std::nullopt;
    // Halves go up: 2.5 gives 3, -2.5 gives -2, and "1920/2" gives 960.
    const double whole = std::floor(*value + 0.5);
    // The range is checked after rounding, so 2147483647.4 is accepted and 2147483647.5 is
    // rejected.
    if (whole < -2147483648.0 || whole > 2147483647.0)
        return std::nullopt;
    return std::int32_t(whole);
}

} // namespace dorv::MathField
