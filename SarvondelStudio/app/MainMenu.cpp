/*
 * Builds the menu bar from tables of rows, one table per menu, and routes every item through a
 * single perform callback with the item's selector name. Items bound to a shortcut command get the
 * object name "shortcut." plus the command id and keep their base title in their data, so
 * applyShortcuts can later set the key and the title from the shortcut map. Calling it again
 * rebuilds each title from that base. allActions flattens the bar into its leaf actions,
 * separators included; find and applyShortcuts both walk that list. install must run before the
 * others have anything to work on.
 */
#include "SarvondelStudio/app/MainMenu.h"

#include "DorvCore/util/Branding.h"
#include "SarvondelStudio/foundation/ShortcutKeys.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

namespace dorv {
namespace MainMenu {

namespace {
struct Row {
    // A null title is the only thing checked for separators; the other fields of such a row are
    // ignored.
    const char *title;    // nullptr: separator
    const char *selector; // the action's name; "menu…" for the delegate's actions
    const char *command;  // a shortcut command id, or nullptr
    QKeySequence fixed;   // a fixed shortcut, or empty
};

QString product() {
    // Built from data and size, so the branding name need not be null-terminated.
    return QString::fromUtf8(Branding::productName.data(), qsizetype(Branding::productName.size()));
}

void addRows(QMenu *menu, const std::vector<Row> &rows,
             const std::function<void(const QString &, QAction *)> &perform) {
    for (const Row &row : rows) {
        if (!row.title) {
            menu->addSeparator();
            continue;
        }
        QString base = QString::fromUtf8(row.title);
        auto *action = menu->addAction(base);
        // The selector property is what find and the aux tagging match on; perform gets the same
        // string.
        action->setProperty("selector", QString::fromLatin1(row.selector));
        if (row.command) {
            // Command rows get no key here; applyShortcuts assigns it, and the base title kept in
            // data lets it append the hint without stacking suffixes on repeated calls.
            action->setObjectName("shortcut." + QString::fromLatin1(row.command));
            action->setData(base);
        } else if (!row.fixed.isEmpty()) {
            action->setShortcut(row.fixed);
        }
        QString selector = QString::fromLatin1(row.selector);
        // The action is the connection's context, so the connection ends with the action; the
        // selector string is captured by value.
        QObject::connect(action, &QAction::triggered, action,
                         [perform, selector, action] { perform(selector, action); });
    }
}
} // namespace

QMenuBar *install(std::function<void(const QString &, QAction *)> perform) {
    // The bar is made without a parent; the caller owns what install returns.
    auto *bar = new QMenuBar();
    auto menu = [bar](const QString &title) { return bar->addMenu(title); };
    const QKeySequence none;
    // The product menu's first row is a separator, which keeps the about item apart from the rest
    // once it is inserted above it.
    addRows(menu(product()),
            {{nullptr, nullptr, nullptr, none},
             {"Licenças de terceiros…", "menuThirdParty", nullptr, none},
             {nullptr, nullptr, nullptr, none},
             {"Sair do Sarvondel Studio", "terminate", nullptr, QKeySequence(Qt::CTRL | Qt::Key_Q)}},
            perform);
    // The application menu starts with its about item.
    QMenu *app = bar->actions().front()->menu();
    // The about item has a selector but no command id, so applyShortcuts never touches it.
    QAction *about = new QAction("Sobre o " + product(), app);
    about->setProperty("selector", "about");
    QObject::connect(about, &QAction::triggered, about, [perform, about] { perform("about", about); });
    // Inserting before the first action puts about above the leading separator.
    app->insertAction(app->actions().front(), about);
    addRows(menu("Arquivo"),
            {{"Novo projeto…", "menuNew", "NewProject", none},
             {"Abrir projeto…", "menuOpen", "OpenProject", none},
             {nullptr, nullptr, nullptr, none},
             {"Salvar", "menuSave", "Save", none},
             {"Salvar como…", "menuSaveAs", "SaveAs", none},
             {nullptr, nullptr, nullptr, none},
             {"Adicionar vídeos / áudio / imagens…", "menuAddFiles", nullptr, none},
             {"Adicionar entrada: captura / NDI / tela…", "menuAddInput", nullptr, none},
             {"Adicionar input virtual (composto)", "menuAddComposite", nullptr, none},
             {nullptr, nullptr, nullptr, none},
             {"Fechar janela", "performClose", nullptr, QKeySequence(Qt::CTRL | Qt::Key_W)}},
            perform);
    addRows(menu("Editar"),
            {{"Desfazer", "menuUndo", "Undo", none},
             {"Refazer", "menuRedo", "Redo", none},
             {nullptr, nullptr, nullptr, none},
             {"Recortar", "cut", nullptr, QKeySequence(Qt::CTRL | Qt::Key_X)},
             {"Copiar", "copy", nullptr, QKeySequence(Qt::CTRL | Qt::Key_C)},
             {"Colar", "paste", nullptr, QKeySequence(Qt::CTRL | Qt::Key_V)},
             {"Selecionar tudo", "selectAll", nullptr, QKeySequence(Qt::CTRL | Qt::Key_A)},
             {nullptr, nullptr, nullptr, none},
             {"Editar clipe / composto…", "menuEditClip", "EditClip", none},
             {"Ajustar input (tamanho, crop)…", "menuAdjust", "Adjust", none},
             {"Renomear", "menuRename", "Rename", none}},
            perform);
    addRows(menu("Visualizar"),
            {{"Lista / grade", "menuGrid", "GridView", none},
             {"Barra de tempo dos decks", "menuDeckBars", nullptr, none},
             {nullptr, nullptr, nullptr, none},
             {"Tela cheia", "toggleFullScreen", nullptr, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F)}},
            perform);
    addRows(menu("Programa"),
            {{"TAKE", "menuTake", "Take", none},
             {"CUT", "menuCut", "Cut", none},
             {"STOP", "menuStop", "Stop", none},
             {"Pausar / retomar", "menuPause", "Pause", none},
             {"Fade to black", "menuFtb", "FadeToBlack", none},
             {"Loop", "menuLoop", "Loop", none},
             {nullptr, nullptr, nullptr, none},
             {"Saída no LED", "menuOutput", "ToggleOutput", none},
             {"Saída 2", "menuAux", nullptr, none},
             {"Saída 3", "menuAux", nullptr, none},
             {"Saída 4", "menuAux", nullptr, none},
             {"Saída 5", "menuAux", nullptr, none},
             {"Saída avançada…", "menuAdvancedOutput", nullptr, none},
             {nullptr, nullptr, nullptr, none},
             {"Gravar o programa", "menuRecord", "Record", none},
             {"Streaming", "menuStream", "Stream", none},
             {"Configurar gravação e streaming…", "menuEncoding", nullptr, none},
             {nullptr, nullptr, nullptr, none},
             {"Teste de PA", "menuTestTone", "TestTone", none}},
            perform);
    // The aux items carry their output's number.
    int number = 2;
    // Index 4 is Programa (product, Arquivo, Editar, Visualizar, Programa), so adding or
    // reordering menus before it moves the index. The four aux items are tagged 2, 3, 4 and 5 in
    // menu order, matching their titles "Saída 2" to "Saída 5".
    for (QAction *action : bar->actions()[4]->menu()->actions())
        if (action->property("selector").toString() == "menuAux")
            action->setProperty("tag", number++);
    // Fire cell, fire column and eject all reuse the Take, Cut and Stop command ids of the
    // Programa menu, so applyShortcuts gives them the same key and title hint as TAKE, CUT and
    // STOP.
    addRows(menu("Composição"),
            {{"Disparar célula", "menuCompFireCell", "Take", none},
             {"Disparar coluna", "menuCompFireColumn", "Cut", none},
             {"Próxima coluna", "menuCompNextColumn", "CompositionNextColumn", none},
             {"Coluna anterior", "menuCompPreviousColumn", "CompositionPreviousColumn", none},
             {nullptr, nullptr, nullptr, none},
             {"Ejetar camada", "menuCompEjectLayer", "CompositionEjectLayer", none},
             {"Ejetar tudo", "menuCompEjectAll", "Stop", none},
             {nullptr, nullptr, nullptr, none},
             {"Adicionar camada", "menuCompAddLayer", nullptr, none},
             {"Adicionar coluna", "menuCompAddColumn", nullptr, none}},
            perform);
    addRows(menu("Janela"),
            {{"Minimizar", "performMiniaturize", nullptr, QKeySequence(Qt::CTRL | Qt::Key_M)},
             {"Maximizar", "performZoom", nullptr, none},
             {nullptr, nullptr, nullptr, none},
             {"Janela principal", "menuShowMain", nullptr, QKeySequence(Qt::CTRL | Qt::Key_1)}},
            perform);
    addRows(menu("Ajuda"),
            {{"Atalhos de teclado", "menuShortcuts", "Help", none},
             {"Enviar feedback…", "menuFeedback", nullptr, none},
             {nullptr, nullptr, nullptr, none},
             {"Verificar atualização", "menuCheckUpdate", nullptr, none},
             {"Página de download", "menuDownloadPage", nullptr, none}},
            perform);
    return bar;
}

QList<QAction *> allActions(QMenuBar *menuBar) {
    QList<QAction *> out;
    // Depth first in menu order; an action that opens a submenu is replaced by that submenu's
    // actions and is not itself listed.
    std::function<void(const QList<QAction *> &)> walk = [&](const QList<QAction *> &actions) {
        for (QAction *action : actions) {
            if (action->menu())
                walk(action->menu()->actions());
            else
                out << action;
        }
    };
    walk(menuBar->actions());
    return out;
}

QAction *find(QMenuBar *menuBar, const QString &name) {
    // The first match in menu order wins: "menuAux" finds "Saída 2", and "shortcut.Take" finds
    // TAKE in Programa before the Composição item.
    for (QAction *action : allActions(menuBar))
        if (action->property("selector").toString() == name || action->objectName() == name)
            return action;
    return nullptr;
}

QString title(const QString &base, const std::string &commandId) {
    // Only the first chord of the command decides the hint.
    const auto &chords = ShortcutKeys::shared().map().chords(commandId);
    // A first chord with ctrl adds nothing here, because that chord becomes the menu key; a first
    // chord without ctrl is shown after the title as display renders it with Shortcuts::mac.
    if (!chords.empty() && !chords.front().ctrl)
        return base + " (" + QString::fromStdString(chords.front().display(Shortcuts::mac)) + ")";
    return base;
}

void applyShortcuts(QMenuBar *menuBar) {
    for (QAction *action : allActions(menuBar)) {
        // Only command rows qualify: the about item and fixed-key items have no such object name,
        // and the type check keeps data that is not the base title from being used.
        if (!action->objectName().startsWith("shortcut.") || action->data().typeId() != QMetaType::QString)
            continue;
        // "shortcut." is nine characters, so "shortcut.Save" yields the id "Save".
        std::string id = action->objectName().mid(9).toStdString();
        std::optional<QKeySequence> key;
        // The key is the first chord with ctrl, not necessarily the first chord: with chords [F5,
        // Ctrl+T] the title gets the F5 hint and the menu key becomes Ctrl+T.
        for (const KeyChord &chord : ShortcutKeys::shared().map().chords(id)) {
            if (chord.ctrl) {
                key = Shortcuts::menuKey(chord);
                break;
            }
        }
        // With no ctrl chord the key is cleared, so a key removed from the map also leaves the
        // menu.
        action->setShortcut(key.value_or(QKeySequence()));
        action->setText(title(action->data().toString(), id));
    }
}

} // namespace MainMenu
} // namespace dorv
