/*
 * Builds the catalogue of shortcut commands once from a fixed table and answers lookups by id.
 * build pairs every id constant from the header with a group heading, a label for the operator,
 * and default chord texts for the non-Mac and Mac columns. all() keeps the result in a
 * function-local static, so the first call builds it and every later call returns the same vector.
 * find scans that vector in order, and the row order is also the order in which ShortcutMap
 * settles chord conflicts.
 */
#include "DorvCore/model/ShortcutCommands.h"

namespace dorv::ShortcutCommands {
namespace {

// The header requires the rows of a group to be consecutive, so a new row belongs next to the
// others of its group.
constexpr const char *programGroup = "Programa e transições";
constexpr const char *inputsGroup = "Lista de inputs";
constexpr const char *timerGroup = "Timer ativo (aba Timer)";
constexpr const char *projectGroup = "Gravação, streaming e projeto";
constexpr const char *gridGroup = "Modo Glimora";
constexpr const char *editGroup = "Edição do projeto";

// The general form, with a separate chord list per platform; the id is copied into an owned string
// because the constants are only views.
ShortcutCommand row(std::string_view id, const char *group, const char *label, std::vector<std::string> windows,
                    std::vector<std::string> mac) {
    return ShortcutCommand{std::string(id), group, label, std::move(windows), std::move(mac)};
}

// Rows whose default chord is the same on both platforms.
ShortcutCommand row(std::string_view id, const char *group, const char *label, const char *chord) {
    // Puts the one chord into both columns, so "Enter" becomes {"Enter"} off the Mac and {"Enter"}
    // on it.
    return row(id, group, label, {chord}, {chord});
}

// The chord texts are not checked here; ShortcutMap parses them with KeyChord::parse and drops any
// it rejects. Adding a command takes both a constant in the header and a row here, and the
// header's stated count of 42 must be kept in step.
std::vector<ShortcutCommand> build() {
    // Where the columns differ, order decides the chord that is displayed: Redo shows Ctrl+Y off
    // the Mac and Ctrl+Shift+Z on it. Help and Remove have extra chords only on the Mac.
    std::vector<ShortcutCommand> rows{
        row(take, programGroup, "TAKE com a transição padrão", "Enter"),
        row(cut, programGroup, "CUT", "Ctrl+Enter"),
        row(stop, programGroup, "STOP: volta para a tela de espera", "Shift+Esc"),
        row(pause, programGroup, "Pausar / retomar o programa", "Shift+P"),
        row(fadeToBlack, programGroup, "Fade to black (liga/desliga)", "Shift+B"),
        row(loop, programGroup, "Loop do item no ar", "Shift+L"),
        row(mute, programGroup, "Mudo (MASTER)", "Shift+M"),
        row(testTone, programGroup, "Teste de PA: toque curto e discreto só na saída MASTER", "Shift+A"),
        row(toggleOutput, programGroup, "Liga/desliga a saída no LED", "Shift+F"),
        row(selectPrevious, inputsGroup, "Selecionar o item de cima e carregar no preview", {"Up", "PageUp"},
            {"Up", "PageUp"}),
        row(selectNext, inputsGroup, "Selecionar o item de baixo e carregar no preview", {"Down", "PageDown"},
            {"Down", "PageDown"}),
        row(remove, inputsGroup, "Remover da lista", {"Shift+Delete"}, {"Shift+Backspace", "Shift+Delete"}),
        row(rename, inputsGroup, "Renomear", "F2"),
        row(editClip, inputsGroup, "Editar clipe (nome, trim IN/OUT, fades, loop, trigger)", "Ctrl+E"),
        row(adjust, inputsGroup, "Ajustar input (posição, tamanho, crop)", "Ctrl+J"),
        row(gridView, inputsGroup, "Alternar lista / grade", "Ctrl+G"),
        row(timerToggle, timerGroup, "Iniciar / pausar", "Shift+T"),
        row(timerReset, timerGroup, "Zerar", "Shift+R"),
        row(timerVisible, timerGroup, "Mostrar / esconder no LED", "Shift+V"),
        row(record, projectGroup, "Gravar o programa (inicia / para)", "Ctrl+R"),
        row(stream, projectGroup, "Streaming (inicia / para)", "Ctrl+K"),
        row(newProject, projectGroup, "Novo projeto", "Ctrl+N"),
        row(openProject, projectGroup, "Abrir projeto", "Ctrl+O"),
        row(save, projectGroup, "Salvar", "Ctrl+S"),
        row(saveAs, projectGroup, "Salvar como", "Ctrl+Shift+S"),
        row(help, projectGroup, "A tela de atalhos", {"F1"}, {"F1", "Ctrl+/", "Ctrl+Shift+/"}),
        row(compositionColumn1, gridGroup, "Disparar a coluna 1", "Shift+1"),
        row(compositionColumn2, gridGroup, "Disparar a coluna 2", "Shift+2"),
        row(compositionColumn3, gridGroup, "Disparar a coluna 3", "Shift+3"),
        row(compositionColumn4, gridGroup, "Disparar a coluna 4", "Shift+4"),
        row(compositionColumn5, gridGroup, "Disparar a coluna 5", "Shift+5"),
        row(compositionColumn6, gridGroup, "Disparar a coluna 6", "Shift+6"),
        row(compositionColumn7, gridGroup, "Disparar a coluna 7", "Shift+7"),
        row(compositionColumn8, gridGroup, "Disparar a coluna 8", "Shift+8"),
        row(compositionColumn9, gridGroup, "Disparar a coluna 9", "Shift+9"),
        row(compositionNextColumn, gridGroup, "Disparar a próxima coluna", "Shift+Right"),
        row(compositionPreviousColumn, gridGroup, "Disparar a coluna anterior", "Shift+Left"),
        row(compositionSelectLeft, gridGroup, "Selecionar a célula à esquerda", "Left"),
        row(compositionSelectRight, gridGroup, "Selecionar a célula à direita", "Right"),
        row(compositionEjectLayer, gridGroup, "Ejetar a camada selecionada", "Shift+X"),
        row(undo, editGroup, "Desfazer a última alteração do projeto", "Ctrl+Z"),
        row(redo, editGroup, "Refazer o que foi desfeito", {"Ctrl+Y", "Ctrl+Shift+Z"}, {"Ctrl+Shift+Z", "Ctrl+Y"}),
    };
    return rows;
}

} // namespace

// Function-local static initialisation runs once, even when first calls come at the same time. The
// vector is never changed afterwards, so references from here and pointers from find() stay valid
// for the rest of the run.
const std::vector<ShortcutCommand> &all() {
    static const std::vector<ShortcutCommand> catalogue = build();
    return catalogue;
}

// A linear scan with exact string comparison, so "take" does not find "Take"; the first match is
// returned.
const ShortcutCommand *find(std::string_view id) {
    for (const ShortcutCommand &command : all())
        if (command.id == id)
            return &command;
    return nullptr;
}

} // namespace dorv::ShortcutCommands
