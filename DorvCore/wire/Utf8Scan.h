#pragma once
// Walking UTF-8 text scalar by scalar for the wire codecs (the control API, OSC, the state document).
// Texts that arrive from the network may hold any bytes; the walk never reads past the end and never fails.
#include <cstddef>
#include <string>
#include <string_view>

namespace dorv::Utf8Scan {

// The scalar at `index`, advancing `index` past it. An invalid sequence yields U+FFFD and advances by
// its maximal ill-formed part (at least one byte), as a repairing decoder does. A three-byte sequence
// that encodes a surrogate (U+D800...U+DFFF) is returned as that surrogate value so that callers can
// drop it; callers that need valid text treat it as invalid.
char32_t next(std::string_view text, std::size_t &index);

// Appends the UTF-8 form of a scalar (surrogates and values above U+10FFFF become U+FFFD).
void append(std::string &out, char32_t scalar);

// The bytes as valid UTF-8: every invalid sequence (surrogates included) replaced by U+FFFD.
std::string repaired(std::string_view bytes);

// True when the bytes are valid UTF-8 already.
bool isValid(std::string_view bytes);

} // namespace dorv::Utf8Scan
