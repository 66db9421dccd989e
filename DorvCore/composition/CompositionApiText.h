#pragma once
// The refusal texts of the grid's remote-control commands and API functions.
#include "DorvCore/composition/CompositionText.h"

#include <string>
#include <string_view>

namespace dorv::CompositionApiText {

inline constexpr std::string_view modeOff = CompositionText::modeOff;
inline constexpr std::string_view layerLocked = CompositionText::layerLocked;
inline constexpr std::string_view deckRefused = "Modo Glimora ligado: use TriggerClip/TriggerColumn.";

// A text a client sent, fit to be quoted back: without CR, LF and NUL, which could forge lines of the
// line-based API protocol or of a log.
std::string echo(std::string_view sent);

std::string missingArg(std::string_view name);                       // "Falta o parâmetro Layer."
std::string badValue(std::string_view name, std::string_view value); // "Parâmetro Value inválido: x."
std::string layerMissing(std::string_view address);                  // "Camada x não existe."
std::string columnMissing(std::string_view address);                 // "Coluna x não existe."
std::string tabMissing(std::string_view address);                    // "Aba x não existe."
std::string functionNotSupported(std::string_view name);             // "Function not supported: x"

} // namespace dorv::CompositionApiText
