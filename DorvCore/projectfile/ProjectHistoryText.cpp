/*
 * Builds the Portuguese messages of undo, redo, autosave and recovery by joining fixed phrases
 * with the given label, names, time or error.
 */
#include "DorvCore/projectfile/ProjectHistoryText.h"

namespace dorv::ProjectHistoryText {

std::string menu(bool undo, std::string_view label) {
    // With label "Mover" this gives "Desfazer Mover"; without a label, no trailing blank is added.
    std::string text = undo ? "Desfazer" : "Refazer";
    if (!label.empty()) {
        text += ' ';
        text += label;
    }
    return text;
}

std::string done(bool undo, std::string_view label) {
    return std::string(undo ? "Desfeito: " : "Refeito: ") + std::string(label) + ".";
}

std::string nothing(bool undo) {
    return undo ? "Nada para desfazer." : "Nada para refazer.";
}

std::string takesOffAir(bool undo, std::string_view label, const std::vector<std::string> &names) {
    // Names are joined with ", ": ["A", "B"] gives "… tira do ar: A, B." followed by a blank line
    // and the question.
    std::string text = menu(undo, label) + " tira do ar: ";
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0)
            text += ", ";
        text += names[i];
    }
    return text + ".\n\nContinuar?";
}

std::string autoSaved(std::string_view time) {
    return "Projeto salvo automaticamente às " + std::string(time) + ".";
}

std::string recoverySaved(std::string_view time, std::string_view shortcut) {
    // The shortcut is shown in parentheses so the operator knows which command picks a location.
    return "Cópia de segurança do projeto não salvo às " + std::string(time) + ". Salve (" + std::string(shortcut) +
           ") para escolher onde guardar.";
}

std::string autoSaveFailed(std::string_view error) {
    return "Não foi possível salvar automaticamente: " + std::string(error);
}

std::string recoverQuestion(std::string_view time) {
    return "O Sarvondel Studio fechou sem salvar um projeto novo.\n\nAbrir a cópia de segurança de " +
           std::string(time) + "?";
}

} // namespace dorv::ProjectHistoryText
