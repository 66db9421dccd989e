#pragma once
// The product's names, in one place: window and dialog titles, operator messages, the default recordings
// folder, NDI receiver names, the control API's answers and the test pattern use them.
#include <string_view>

namespace dorv::Branding {

inline constexpr std::string_view productName = "Sarvondel Studio";
inline constexpr std::string_view company = "Sarvondel Eventos";
// The project file extension, without the point.
inline constexpr std::string_view projectExtension = "dorv";

} // namespace dorv::Branding
