#pragma once
// The questions the project controller puts to the operator, and the messages it shows. The running
// program hands in modal dialogs; tests hand in their own answers. An answer left empty is the safe one:
// nothing is discarded, nothing is chosen, nothing is changed, and a message goes unshown.
#include <functional>
#include <optional>
#include <string>

namespace dorv {

// What the operator chose when unsaved changes would be dropped.
enum class UnsavedAnswer { save, cancel, discard };

// The question before the project canvas changes.
struct CanvasQuestion {
    std::string title;  // "RESOLUÇÃO DO PROJETO"
    std::string text;   // "Mudar a resolução do projeto para 3840 × 2160?"
    std::string note;   // what the change does to the inputs and outputs
    std::string change; // the consenting button, "MUDAR PARA 3840 × 2160"
};

struct ProjectAsker {
    // "Salvar", "Cancelar" or "Não salvar" before unsaved work is replaced or closed.
    std::function<UnsavedAnswer()> unsavedChanges;
    // The project file to open, or none when cancelled.
    std::function<std::optional<std::string>()> projectToOpen;
    // Where to save the project, offered under `suggestedFileName`; none when cancelled.
    std::function<std::optional<std::string>(const std::string &suggestedFileName)> saveLocation;
    // A failure that the operator must see (open, save).
    std::function<void(const std::string &text)> failure;
    // True to go on with an undo or redo step that takes inputs off the air.
    std::function<bool(const std::string &text)> takeOffAir;
    // True to open a project the sync partner cannot follow (the question names what it lacks).
    std::function<bool(const std::string &question)> linkFeatures;
    // Shows why a canvas size cannot be used.
    std::function<void(const std::string &refusal)> canvasRefused;
    // Asks about a canvas change; `answer` hears true for the change, possibly later.
    std::function<void(const CanvasQuestion &question, std::function<void(bool)> answer)> changeCanvas;
};

} // namespace dorv
