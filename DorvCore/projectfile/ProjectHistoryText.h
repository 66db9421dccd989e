#pragma once
// The operator's texts of undo and redo, of autosave and of the recovery copy of a project that was
// never saved. `undo` is true for undo and false for redo.
#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace dorv::ProjectHistoryText {

// "Desfazer" or "Refazer", followed by a blank and the label when there is one.
std::string menu(bool undo, std::string_view label);
// "Desfeito: <label>." or "Refeito: <label>."
std::string done(bool undo, std::string_view label);
// "Nada para desfazer." or "Nada para refazer."
std::string nothing(bool undo);
// The question asked before a step that takes inputs off the air.
std::string takesOffAir(bool undo, std::string_view label, const std::vector<std::string> &names);

// The autosave intervals offered, in minutes.
inline constexpr std::array<int, 6> autoSaveMinutes{1, 2, 5, 10, 15, 30};
inline constexpr std::string_view autoSaveLabel = "Salvar o projeto sozinho a cada";
inline constexpr std::string_view autoSaveTip =
    "Neste computador. Com alterações, o projeto é salvo por cima do seu arquivo. Um projeto que nunca foi salvo "
    "ganha uma cópia de segurança, oferecida ao abrir de novo se o programa fechar sem salvar.";
// The file name of the recovery copy of a project that was never saved.
inline constexpr std::string_view recoveryFileName = "Projeto não salvo.dorv";
inline constexpr std::string_view recovered = "Projeto não salvo recuperado: salve para escolher onde guardar.";

// `time` is the hour and minute ("HH:mm"); `shortcut` the key chord of the save command.
std::string autoSaved(std::string_view time);
std::string recoverySaved(std::string_view time, std::string_view shortcut);
std::string autoSaveFailed(std::string_view error);
std::string recoverQuestion(std::string_view time);

} // namespace dorv::ProjectHistoryText
