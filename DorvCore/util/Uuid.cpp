/*
 * Generates, parses and prints 128-bit identifiers held as sixteen bytes. random fills the bytes
 * and stamps the version 4 and variant bits, parse accepts only the hyphenated 36-character form,
 * and format writes the bytes back as hex digits from a lower- or upper-case digit table.
 */
#include "DorvCore/util/Uuid.h"

#include "DorvCore/util/HexDigit.h"

#include <openssl/rand.h>

#include <random>

namespace dorv {

namespace {
std::string format(const Uuid &id, const char *digits) {
    std::string text;
    text.reserve(36);
    // Hyphens go before bytes 4, 6, 8 and 10, so 32 hex digits plus 4 hyphens fill the 36 reserved
    // characters as 8-4-4-4-12, with the high nibble of each byte first.
    for (std::size_t i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            text.push_back('-');
        text.push_back(digits[id.bytes[i] >> 4]);
        text.push_back(digits[id.bytes[i] & 15]);
    }
    return text;
}
} // namespace

Uuid Uuid::random() {
    Uuid id;
    // RAND_bytes reports success with 1; on any other result every byte is overwritten from
    // std::random_device, keeping only the low 8 bits of each draw.
    if (RAND_bytes(id.bytes.data(), int(id.bytes.size())) != 1) {
        std::random_device device;
        for (auto &b : id.bytes)
            b = std::uint8_t(device());
    }
    // Whichever source filled the bytes, the version nibble becomes 4 and the top two bits of byte
    // 8 become binary 10.
    id.bytes[6] = std::uint8_t((id.bytes[6] & 0x0F) | 0x40);
    id.bytes[8] = std::uint8_t((id.bytes[8] & 0x3F) | 0x80);
    return id;
}

std::optional<Uuid> Uuid::parse(std::string_view text) {
    if (text.size() != 36)
        return std::nullopt;
    Uuid id;
    std::size_t byte = 0;
    // Hex pairs start at even offsets within each group, so text[i + 1] stays inside the 36
    // characters, and exactly 16 pairs fill every byte.
    for (std::size_t i = 0; i < 36;) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (text[i] != '-')
                return std::nullopt;
            ++i;
            continue;
        }
        int high = hexDigitValue(text[i]), low = hexDigitValue(text[i + 1]);
        if (high < 0 || low < 0)
            return std::nullopt;
        id.bytes[byte++] = std::uint8_t(high * 16 + low);
        i += 2;
    }
    return id;
}

std::string Uuid::toString() const {
    return format(*this, "0123456789abcdef");
}

std::string Uuid::toUpperString() const {
    return format(*this, "0123456789ABCDEF");
}

bool Uuid::isNil() const {
    for (auto b : bytes)
        if (b)
            return false;
    return true;
}

} // namespace dorv
