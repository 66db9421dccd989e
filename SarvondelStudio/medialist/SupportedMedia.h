#pragma once
// The media files the add dialog offers and adding files accepts: lower case, with the leading dot.
#include <array>
#include <string_view>

namespace dorv {

inline constexpr std::array<std::string_view, 32> supportedMediaExtensions{
    ".mp4",  ".mov", ".mkv", ".avi", ".m4v", ".webm", ".wmv", ".mxf", ".ts",   ".m2ts", ".mpg",
    ".mpeg", ".flv", ".gif", ".png", ".jpg", ".jpeg", ".bmp", ".tif", ".tiff", ".mp3",  ".wav",
    ".flac", ".aac", ".m4a", ".ogg", ".oga", ".opus", ".wma", ".aif", ".aiff", ".ac3"};

} // namespace dorv
