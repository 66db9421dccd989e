#pragma once
// Reading the LED screen files (".telas3d") that the LED calculator exports: the screens, ready to
// replace the project's, and the size of the pixel map the calculator planned them on. Pure functions,
// any thread.
#include "DorvCore/led3d/Led3DSettings.h"

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace dorv {

// A file the reader refuses; `message` is the operator's text (one of the three import texts of
// Led3DPanels).
struct Led3DImportError : std::exception {
    explicit Led3DImportError(std::string_view text) : message(text) {}
    const char *what() const noexcept override { return message.c_str(); }
    std::string message;
};

namespace Led3DImport {

inline constexpr std::string_view kind = "sarvondel-studio/telas-3d";
// The newest format this reader understands.
inline constexpr std::int64_t formatVersion = 1;
// Offered by the open-file chooser, without the dot.
inline constexpr std::string_view fileExtension = "telas3d";

struct Result {
    std::shared_ptr<Led3DSettings> settings; // at least one screen, each with a new id
    std::int64_t canvasWidth = 0;            // the calculator's pixel map; 0 when unknown
    std::int64_t canvasHeight = 0;
    std::optional<std::string> title; // trimmed; none when missing or blank
};

// The file's screens with their shape lists validated for their column counts (values are not clamped).
// Throws Led3DImportError for a file of another kind, a newer format or one without screens.
Result parse(std::string_view bytes);

} // namespace Led3DImport

} // namespace dorv
