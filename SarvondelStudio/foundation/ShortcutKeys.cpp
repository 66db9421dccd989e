/*
 * Holds the process-wide ShortcutMap behind ShortcutKeys::shared() and converts between Qt key
 * events and KeyChords. For a key press, chordOf first looks up the X11 key code in keyCodes, then
 * the Qt key in nameOfQtKey, and last the event text. menuKey goes the other way through
 * qtKeyOfName. load() replaces the shared map whole and emits changed. After that, hint, keys and
 * summary read the new map. fixedGroups returns static help text for gestures that are not in the
 * map.
 */
#include "SarvondelStudio/foundation/ShortcutKeys.h"

#include "DorvCore/model/ShortcutCommands.h"

#include <QKeyEvent>

#include <array>
#include <utility>

namespace dorv {

// Starts from the catalogue's defaults, so the helpers give answers even before load() runs.
ShortcutKeys::ShortcutKeys() : map_(Shortcuts::mac, std::nullopt) {}

ShortcutKeys &ShortcutKeys::shared() {
    // Created on the first call and never deleted.
    static ShortcutKeys *keys = new ShortcutKeys(); // lives as long as the process
    return *keys;
}

void ShortcutKeys::replace(ShortcutMap map) {
    // The map is replaced before the emit, so handlers of changed already read the new one.
    map_ = std::move(map);
    Q_EMIT changed();
}

namespace Shortcuts {

namespace {

struct CodeName {
    quint32 code;
    const char *name;
};

// X11 key codes (evdev + 8) of the US layout's positions.
constexpr std::array<CodeName, 48> keyCodes{{
    {36, "Enter"}, {104, "Enter"}, {9, "Esc"},     {65, "Space"},   {22, "Backspace"}, {119, "Delete"}, {111, "Up"},
    {116, "Down"}, {113, "Left"},  {114, "Right"}, {112, "PageUp"}, {117, "PageDown"}, {110, "Home"},   {115, "End"},
    {67, "F1"},    {68, "F2"},     {69, "F3"},     {70, "F4"},      {71, "F5"},        {72, "F6"},      {73, "F7"},
    {74, "F8"},    {75, "F9"},     {76, "F10"},    {95, "F11"},     {96, "F12"},       {10, "1"},       {11, "2"},
    {12, "3"},     {13, "4"},      {14, "5"},      {15, "6"},       {16, "7"},         {17, "8"},       {18, "9"},
    {19, "0"},     {20, "-"},      {21, "="},      {34, "["},       {35, "]"},         {51, "\\"},      {47, ";"},
    {48, "'"},     {59, ","},      {60, "."},      {61, "/"},       {49, "`"},         {0, nullptr},
}};

// Keys without a usable X11 key code (events made by the program itself) are named by their Qt key.
std::optional<std::string> nameOfQtKey(int key) {
    // Names only the keys that the X11 table also covers, plus letters and printable ASCII. Any
    // other key gives nothing.
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return "Enter";
    case Qt::Key_Escape:
        return "Esc";
    case Qt::Key_Space:
        return "Space";
    case Qt::Key_Backspace:
        return "Backspace";
    case Qt::Key_Delete:
        return "Delete";
    case Qt::Key_Up:
        return "Up";
    case Qt::Key_Down:
        return "Down";
    case Qt::Key_Left:
        return "Left";
    case Qt::Key_Right:
        return "Right";
    case Qt::Key_PageUp:
        return "PageUp";
    case Qt::Key_PageDown:
        return "PageDown";
    case Qt::Key_Home:
        return "Home";
    case Qt::Key_End:
        return "End";
    default:
        break;
    }
    // Qt numbers F1 to F12 consecutively. For example, Key_F5 gives "F" plus 4 + 1, which is "F5".
    if (key >= Qt::Key_F1 && key <= Qt::Key_F12)
        return "F" + std::to_string(key - Qt::Key_F1 + 1);
    // Letters are always named in upper case. For example, Key_C gives 'A' + 2, which is "C".
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        return std::string(1, char('A' + (key - Qt::Key_A)));
    // Letters were handled above, so this covers the other printable ASCII keys. Their Qt key
    // value is the character itself.
    if (key > Qt::Key_Space && key <= Qt::Key_AsciiTilde)
        return KeyChord::keyName(std::string(1, char(key)));
    return std::nullopt;
}

// The reverse of the naming above. It returns 0 for a name it does not know, and menuKey treats
// that as no shortcut.
int qtKeyOfName(const std::string &name) {
    static const std::pair<const char *, int> named[] = {
        {"Enter", Qt::Key_Return},      {"Esc", Qt::Key_Escape},
        {"Space", Qt::Key_Space},       {"Backspace", Qt::Key_Backspace},
        {"Delete", Qt::Key_Delete},     {"Up", Qt::Key_Up},
        {"Down", Qt::Key_Down},         {"Left", Qt::Key_Left},
        {"Right", Qt::Key_Right},       {"PageUp", Qt::Key_PageUp},
        {"PageDown", Qt::Key_PageDown}, {"Home", Qt::Key_Home},
        {"End", Qt::Key_End},
    };
    for (const auto &[text, key] : named)
        if (name == text)
            return key;
    // "F5" gives Key_F5. "F13" or "Fx" fails the range check and, being longer than one character,
    // ends with 0.
    if (name.size() >= 2 && name[0] == 'F') {
        int number = std::atoi(name.c_str() + 1);
        if (number >= 1 && number <= 12)
            return Qt::Key_F1 + number - 1;
    }
    // A single character maps to its upper-case code. For example, "a" gives Key_A, and "F" alone
    // gives Key_F.
    if (name.size() == 1)
        return QChar(name[0]).toUpper().unicode();
    return 0;
}

} // namespace

// A linear scan. The closing {0, nullptr} entry is skipped by the name check, and two different
// codes both give "Enter".
std::optional<std::string> keyNameOfKeyCode(quint32 x11KeyCode) {
    for (const auto &entry : keyCodes)
        if (entry.name && entry.code == x11KeyCode)
            return std::string(entry.name);
    return std::nullopt;
}

std::optional<KeyChord> chordOf(int qtKey, Qt::KeyboardModifiers modifiers, quint32 nativeScanCode,
                                const QString &text) {
    // The Super key belongs to the desktop: a chord with it is never a shortcut.
    if (modifiers & Qt::MetaModifier)
        return std::nullopt;
    // Tab and Backtab never form a chord.
    if (qtKey == Qt::Key_Tab || qtKey == Qt::Key_Backtab)
        return std::nullopt;
    // The native scan code is taken as an X11 key code. Position naming means Shift+1 is still
    // named "1".
    std::optional<std::string> name = keyNameOfKeyCode(nativeScanCode);
    // Keypad keys other than Enter have codes of their own; they are named by their character.
    if (!name)
        name = nameOfQtKey(qtKey);
    // The event text is used only without Ctrl, and only after both lookups found nothing.
    if (!name && !text.isEmpty() && !(modifiers & Qt::ControlModifier))
        name = KeyChord::keyName(text.toUpper().toStdString());
    if (!name)
        return std::nullopt;
    // Meta has already been excluded, and any other modifier, such as the keypad one, is dropped.
    return KeyChord(*name, modifiers.testFlag(Qt::ControlModifier), modifiers.testFlag(Qt::ShiftModifier),
                    modifiers.testFlag(Qt::AltModifier));
}

std::optional<KeyChord> chordOf(const QKeyEvent &event) {
    return chordOf(event.key(), event.modifiers(), event.nativeScanCode(), event.text());
}

// For example, Ctrl+Shift+S gives CTRL|SHIFT|Key_S. A chord without ctrl, or with an unknown key
// name, gives nothing.
std::optional<QKeySequence> menuKey(const KeyChord &chord) {
    if (!chord.ctrl)
        return std::nullopt;
    int key = qtKeyOfName(chord.key);
    if (key == 0)
        return std::nullopt;
    int combined = Qt::CTRL | key;
    if (chord.shift)
        combined |= Qt::SHIFT;
    if (chord.alt)
        combined |= Qt::ALT;
    return QKeySequence(combined);
}

QString hint(std::string_view commandId) {
    const QString shown = keys(commandId);
    // A command with no chord gets empty text, not "()".
    return shown.isEmpty() ? QString() : " (" + shown + ")";
}

QString keys(std::string_view commandId) {
    return QString::fromStdString(ShortcutKeys::shared().map().displayFirst(commandId));
}

QString modifierName(Qt::KeyboardModifier modifier) {
    // A chord of the modifier alone shows as its name and the joining sign.
    const KeyChord alone("", modifier == Qt::ControlModifier, modifier == Qt::ShiftModifier,
                         modifier == Qt::AltModifier);
    // A chord with an empty key displays as the modifier followed by the joining sign. For
    // example, "Ctrl+" becomes "Ctrl".
    QString shown = QString::fromStdString(alone.display(mac));
    // The sign is removed only when the display ends with '+'.
    if (shown.endsWith('+'))
        shown.chop(1);
    return shown;
}

void load(const std::optional<ShortcutMap::Changes> &changes) {
    // replace() emits changed, so menus and tooltips follow the new map.
    ShortcutKeys::shared().replace(ShortcutMap(mac, changes));
}

QString summary() {
    // Commands appear in this fixed order. A command with no chord in the live map is left out of
    // the line.
    static const std::pair<std::string_view, const char *> parts[] = {
        {"Take", "TAKE"},
        {"Cut", "CUT"},
        {"Stop", "STOP"},
        {"Pause", "pausa"},
        {"FadeToBlack", "FTB"},
        {"Loop", "loop"},
        {"Mute", "mudo"},
        {"TestTone", "teste de PA"},
        {"ToggleOutput", "saída LED"},
        {"Record", "grava"},
        {"Stream", "stream"},
        {"EditClip", "clipe"},
        {"Adjust", "ajustar"},
        {"Help", "lista completa"},
    };
    const ShortcutMap &map = ShortcutKeys::shared().map();
    QStringList out;
    for (const auto &[id, label] : parts)
        if (!map.chords(id).empty())
            out << QString::fromStdString(map.displayFirst(id)) + " " + QString::fromUtf8(label);
    return out.join(" · ");
}

const std::vector<Group> &fixedGroups() {
    // Built once on the first call. Every call returns the same vector.
    static const std::vector<Group> groups{
        {"Com o mouse", {{"Duplo-clique", "Direto pro ar (TAKE)"}}},
        {"Grade do Modo Glimora (mouse)",
         {
             {"Clique", "Seleciona a célula: o CLIPE SELECIONADO mostra o clipe e ele fica pronto"},
             {"Duplo-clique ou Enter", "Dispara a célula, direto no ar (de novo: recomeça; Liga/desliga: ejeta)"},
             {"Clique (Clique simples dispara)",
              "Na imagem dispara; no nome só seleciona (opção na Config, por computador)"},
             {"Duplo-clique numa célula vazia", "Tira do ar o clipe da camada (com a transição dela)"},
             {"Shift+clique na célula", "Marca várias células: arrastar uma delas leva todas (Alt copia)"},
             {"▶ no cabeçalho da coluna", "Dispara a coluna; duplo-clique no nome renomeia"},
             {"Clique no nome da coluna", "A coluna inteira no preview, como fica no ar (não dispara; Enter dispara)"},
             {"Duplo-clique no nome da camada", "Renomeia a camada"},
             {"Arrastar uma célula", "Move (numa célula ocupada, troca de lugar); um clipe no ar só muda de coluna"},
             {"Alt ao soltar a célula", "Copia em vez de mover"},
             {"Arrastar arquivos do gerenciador de arquivos",
              "Entram na célula e nas próximas vazias à direita (não vão para a lista)"},
             {"Botão direito", "Seleciona e abre o menu da célula, da camada ou da coluna"},
             {"Clique no tempo da camada", "Alterna tempo restante / decorrido"},
         }},
        {"Janelas de saída e monitor de input",
         {
             {"Esc (na saída LED)", "Desliga a saída (o atalho da saída no LED também vale ali)"},
             {"Esc (numa saída auxiliar)", "Desliga aquela saída (Saída 2, 3…)"},
             {"Esc (no 🔍 monitor de input)", "Fecha a janela"},
         }},
        {"Editor de composto / ajuste de input",
         {
             {"Setas", "Move a camada 1 px"},
             {"Shift + setas", "Move 10 px"},
             {"Shift ao arrastar alça", "Mantém a proporção"},
             {"Alt ao arrastar alça", "Redimensiona a partir do centro"},
             {"Ctrl ao arrastar alça", "Corta (crop) em vez de redimensionar"},
             {"Ctrl ao mover", "Ignora o Magnet"},
             {"Duplo-clique na camada", "Entra / sai do modo crop"},
         }},
    };
    return groups;
}

} // namespace Shortcuts
} // namespace dorv

#include "moc_ShortcutKeys.cpp"
