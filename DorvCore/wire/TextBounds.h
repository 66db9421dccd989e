#pragma once
// The longest texts a peer may set over the network (the control API, OSC, a sync master): long enough for
// any show, short enough that showing them costs nothing. Names and titles are counted in characters
// (Unicode scalars of UTF-8 text), the text a text layer shows in bytes.
#include <cstddef>
#include <string>
#include <string_view>

namespace dorv::TextBounds {

inline constexpr std::size_t nameChars = 1000;
inline constexpr std::size_t textBytes = 64 * 1024;

// True when the text holds at most `chars` characters; counting stops past the bound.
bool fits(std::string_view text, std::size_t chars);
// The text cut to its first `chars` characters.
std::string cut(std::string_view text, std::size_t chars);
// The text cut to at most `bytes` bytes, at a character boundary.
std::string cutBytes(std::string_view text, std::size_t bytes);

} // namespace dorv::TextBounds
