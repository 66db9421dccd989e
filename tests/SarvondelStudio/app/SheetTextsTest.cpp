// The texts of the sheets and panels an operator opens during a show, on 1920 × 1080 and 1366 × 768 screens and
// in the grid mode at the narrowest window with the tool panel at its widest: the shortcuts sheet, the
// add-input sheet (each of its pages), the conversion sheet, the outputs tab and the grid's master buttons.
// Every label shows its whole text (on more lines where it wraps, or cut with an ellipsis and whole in its
// tool tip), every page lies inside its parent, and a button keeps its word or shows its glyph with the word
// in its tool tip.
#include "../main/InputsTestSupport.h"
#include "../switcher/SwitcherTestSupport.h"
#include "GridProjects.h"
#include "MainWindowFixture.h"
#include "ShownWidgets.h"
#include "WaitFor.h"

#include "DorvCore/model/MediaItem.h"
#include "DorvCore/model/ProjectMode.h"
#include "SarvondelStudio/app/ToolPanelView.h"
#include "SarvondelStudio/app/UIRouter.h"
#include "SarvondelStudio/foundation/widgets/DVButton.h"
#include "SarvondelStudio/grid/CompositionEngine.h"
#include "SarvondelStudio/grid/CompositionViewModel.h"
#include "SarvondelStudio/grid/views/CompositionDecksRow.h"
#include "SarvondelStudio/main/MainViewModel.h"
#include "SarvondelStudio/medialist/InputsController.h"
#include "SarvondelStudio/outputs/views/OutputsTab.h"
#include "SarvondelStudio/project/ProjectController.h"
#include "SarvondelStudio/sources/AddInputModel.h"
#include "SarvondelStudio/sources/views/AddInputDialogView.h"
#include "core/TempDir.h"

#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QHelpEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabBar>
#include <QTest>
#include <QTextDocumentFragment>
#include <QToolTip>
#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace dorv;
using namespace dorv::test;

namespace {

// Names a widget for failure messages: its class name and, for a label, button or combo box, the
// first 50 characters of its shown text, e.g. QLabel "Saídas"; any other widget gets empty quotes.
std::string named(const QWidget *widget) {
    QString text;
    if (auto *label = qobject_cast<const QLabel *>(widget))
        text = label->text();
    else if (auto *button = qobject_cast<const QAbstractButton *>(widget))
        text = button->text();
    else if (auto *combo = qobject_cast<const QComboBox *>(widget))
        text = combo->currentText();
    return std::string(widget->metaObject()->className()) + " \"" + text.left(50).toStdString() + "\"";
}

// Tail of a message comparing the room a text needs with the room it has, e.g. px(212, 180) gives
// ": needs 212 px, has 180".
std::string px(int needed, int has) {
    return ": needs " + std::to_string(needed) + " px, has " + std::to_string(has);
}

// Widgets that Qt clips on purpose: the content of a scroll area, the parts of its compound controls.
bool scrolledOrInsideQtControl(const QWidget *widget) {
    // A scroll area's content widget is a child of the viewport, so its grandparent is the area,
    // and it may overflow the viewport by design. The widget must have a parent; cutTexts skips
    // windows before calling this.
    if (auto *area = qobject_cast<const QAbstractScrollArea *>(widget->parentWidget()->parentWidget());
        area && area->viewport() == widget->parentWidget())
        return true;
    // Walks up to the enclosing window; a widget anywhere inside a spin box, combo box, item view,
    // line edit, scroll bar or tab bar is one of Qt's own parts and is exempt.
    for (const QWidget *at = widget->parentWidget(); at && !at->isWindow(); at = at->parentWidget())
        if (qobject_cast<const QAbstractSpinBox *>(at) || qobject_cast<const QComboBox *>(at) ||
            qobject_cast<const QAbstractItemView *>(at) || qobject_cast<const QLineEdit *>(at) ||
            qobject_cast<const QScrollBar *>(at) || qobject_cast<const QTabBar *>(at))
            return true;
    return false;
}

// The room a child has in its parent: the parent's rectangle, less the margins of the parent's layout when
// that places the child (a pixel of slack each side).
QRect roomIn(const QWidget *child) {
    const QWidget *parent = child->parentWidget();
    QRect room = parent->rect();
    // Margins are removed only when the parent's layout manages this child; a child placed by hand
    // may use the whole parent rectangle.
    if (QLayout *layout = parent->layout(); layout && layout->indexOf(child) >= 0)
        room = room.marginsRemoved(layout->contentsMargins());
    // Worked example: a 300×200 parent with 9 px layout margins gives 9,9 282x182, and the slack
    // widens that to 8,8 284x184.
    return room.adjusted(-1, -1, 1, 1);
}

// Formats a rectangle as "x,y WxH", e.g. "8,8 284x184", for the messages.
std::string placed(const QRect &rect) {
    return std::to_string(rect.x()) + "," + std::to_string(rect.y()) + " " + std::to_string(rect.width()) + "x" +
           std::to_string(rect.height());
}

// The tool tip a widget shows when the pointer rests on it.
QString shownTip(QWidget *widget) {
    // The help event is sent synchronously at a point just inside the widget's top-left corner, as
    // a resting pointer would trigger it; the widget then shows its tip through QToolTip.
    QHelpEvent help(QEvent::ToolTip, QPoint(2, 2), widget->mapToGlobal(QPoint(2, 2)));
    QApplication::sendEvent(widget, &help);
    EXPECT_TRUE(waitFor([] { return QToolTip::isVisible(); }));
    // Tips may be rich text: the HTML is flattened and non-breaking spaces become plain spaces, so
    // callers can search for the plain word.
    return QTextDocumentFragment::fromHtml(QToolTip::text()).toPlainText().replace(QChar::Nbsp, ' ');
}

// What is cut among the texts shown in `root`, and any widget that lies outside its parent.
std::vector<std::string> cutTexts(QWidget *root) {
    std::vector<std::string> cut;
    // findChildren searches recursively, so every descendant of root is checked, not only its
    // direct children.
    for (QWidget *widget : root->findChildren<QWidget *>()) {
        // Hidden widgets, separate windows and Qt's internal widgets (object names starting with
        // "qt_") are skipped; a window has no parent room to lie in.
        if (!widget->isVisible() || widget->isWindow() || widget->objectName().startsWith("qt_"))
            continue;
        // Geometry is in parent coordinates, the same space as the rectangle from roomIn, so
        // containment is compared directly.
        if (!scrolledOrInsideQtControl(widget) && !roomIn(widget).contains(widget->geometry()))
            cut.push_back(named(widget) + " at " + placed(widget->geometry()) + " cut by its parent " +
                          named(widget->parentWidget()) + ", room " + placed(roomIn(widget)));
        if (auto *label = qobject_cast<const QLabel *>(widget); label && !label->text().isEmpty()) {
            const QString text = label->text();
            if (label->wordWrap()) {
                // A wrapping label is cut when the height it needs at its current width exceeds
                // its actual height by more than one pixel.
                if (label->heightForWidth(label->width()) > label->height() + 1)
                    cut.push_back(named(label) + " wrapped" +
                                  px(label->heightForWidth(label->width()), label->height()));
            } else if (text.endsWith(QChar(0x2026)) && !label->toolTip().contains(text.chopped(1))) {
                // Reached for an ellipsis-ended text whose tool tip lacks the text without the
                // ellipsis: the full text is shown nowhere.
                cut.push_back(named(label) + " cut with an ellipsis, tip \"" + label->toolTip().toStdString() + "\"");
            } else if (!text.endsWith(QChar(0x2026))) {
                int needed = 0;
                // The needed width is that of the widest line, since each newline starts a line of
                // its own; e.g. lines of 120 and 180 px need 180.
                for (const QString &line : text.split('\n'))
                    needed = std::max(needed, QFontMetrics(label->font()).horizontalAdvance(line));
                // Measured against the contents rectangle, which leaves out the frame and margins,
                // with one pixel of slack.
                if (needed > label->contentsRect().width() + 1)
                    cut.push_back(named(label) + px(needed, label->contentsRect().width()));
            }
        } else if (auto *combo = qobject_cast<QComboBox *>(widget)) {
            const QRect field = choiceField(combo);
            // The LED monitor's choice: whole, or cut with an ellipsis and whole in its tip.
            auto *picker = dynamic_cast<MonitorPicker *>(combo);
            // A monitor picker may show a shortened text, so that shown text, not the current
            // item's text, is what must fit in the field.
            const QString shown = picker ? picker->shownText() : combo->currentText();
            const int needed = QFontMetrics(combo->font()).horizontalAdvance(shown);
            if (needed > field.width() + 1)
                cut.push_back(named(combo) + " shows \"" + shown.toStdString() + "\"" + px(needed, field.width()));
            // A shown text that differs from the current item passes only when it ends in an
            // ellipsis and the tip shown on hover contains the full item text.
            if (shown != combo->currentText() &&
                !(shown.endsWith(QChar(0x2026)) && shownTip(combo).contains(combo->currentText())))
                cut.push_back(named(combo) + " shows \"" + shown.toStdString() + "\", tip " +
                              shownTip(combo).toStdString());
        } else if (const auto drawn = drawnLabel(widget); drawn && !drawn->whole) {
            // For a widget that draws its own fitted text, drawnLabel reports whether the whole
            // text fit; the drawn text goes into the message when it did not.
            cut.push_back(named(widget) + " drawn as \"" + drawn->text.toStdString() + "\"");
        } else if (qobject_cast<QRadioButton *>(widget) || qobject_cast<QCheckBox *>(widget)) {
            // The size hint covers the indicator and the whole text, so a hint wider than the
            // widget by more than a pixel means the text is clipped.
            if (widget->sizeHint().width() > widget->width() + 1)
                cut.push_back(named(widget) + px(widget->sizeHint().width(), widget->width()));
        }
    }
    // Empty when everything fits; callers compare with an empty vector, so each entry appears in
    // the failure output.
    return cut;
}

// Parameterized by screen size; each instantiation runs the sheet checks at one window size.
class SheetTextsOnScreen : public ::testing::TestWithParam<QSize> {};

TEST_P(SheetTextsOnScreen, SheetsAndOutputsTabAreWhole) {
    const QSize screen = GetParam();
    MainWindowFixture w;
    QWidget *window = w.controller->window();
    window->resize(screen);
    // The resize goes through the window system, so the test waits for the new size before
    // measuring anything.
    ASSERT_TRUE(waitFor([&] { return window->size() == screen; }));

    // Returns null after a failed expectation when no dialog came up; EXPECT rather than ASSERT is
    // used because ASSERT needs a void function, and the callers assert on the result.
    auto open = [&](const Sheet &sheet) {
        w.controller->router.setSheet(sheet);
        QDialog *dialog = nullptr;
        EXPECT_TRUE(waitFor([&] { return (dialog = shownSheet(window)) != nullptr; })) << sheet.id().toStdString();
        settle();
        return dialog;
    };
    // Returns nothing, so it can use ASSERT and stop the test when the sheet stays open.
    auto close = [&] {
        w.controller->router.close();
        ASSERT_TRUE(waitFor([&] { return shownSheet(window) == nullptr; }));
    };

    QDialog *shortcuts = open(Sheet::of(Sheet::Kind::shortcuts));
    ASSERT_NE(shortcuts, nullptr);
    // gtest evaluates the streamed message only on failure, so cutTexts runs a second time just to
    // list the cut texts then.
    EXPECT_EQ(cutTexts(shortcuts), std::vector<std::string>{}) << "shortcuts" << joined(cutTexts(shortcuts));
    close();

    QDialog *adding = open(Sheet::of(Sheet::Kind::addInput));
    ASSERT_NE(adding, nullptr);
    auto *addInput = findShown<sources::AddInputDialogView>(adding);
    ASSERT_NE(addInput, nullptr);
    for (auto mode : {sources::AddInputModel::Mode::ndi, sources::AddInputModel::Mode::capture,
                      sources::AddInputModel::Mode::screen}) {
        // Each mode's tab is clicked in turn, so every page of the add-input sheet is laid out and
        // checked; int(mode) names the page in the message.
        addInput->tab(mode)->click();
        settle();
        EXPECT_EQ(cutTexts(adding), std::vector<std::string>{})
            << "add input, page " << int(mode) << joined(cutTexts(adding));
    }
    close();

    TempDir media;
    w.vm->inputs().addPaths({colourClip(media.path(), "red", 4).string()});
    Sheet converting = Sheet::of(Sheet::Kind::convert);
    converting.item = w.vm->inputs().items().front();
    // The convert sheet is opened for this item, so the test stops if the item was not probed.
    ASSERT_TRUE(probed(converting.item));
    QDialog *convert = open(converting);
    ASSERT_NE(convert, nullptr);
    EXPECT_EQ(cutTexts(convert), std::vector<std::string>{}) << "convert" << joined(cutTexts(convert));
    // The codec's text still chooses the codec.
    QRadioButton *h264 = nullptr;
    QLabel *h264Text = nullptr;
    for (QRadioButton *choice : convert->findChildren<QRadioButton *>())
        if (choice->accessibleName().startsWith("H.264"))
            h264 = choice;
    for (QLabel *label : convert->findChildren<QLabel *>())
        if (label->text().startsWith("H.264"))
            h264Text = label;
    // The codec choice is found by its accessible name and its text as a separate label; clicking
    // that label must still check the radio button.
    EXPECT_TRUE(h264 && h264Text) << "the H.264 choice and its text";
    // Guarded so a missing widget reports through the expectation above instead of dereferencing
    // null.
    if (h264 && h264Text) {
        QTest::mouseClick(h264Text, Qt::LeftButton);
        EXPECT_TRUE(h264->isChecked());
    }
    close();

    for (const char *dock : {"Bottom", "Right"}) {
        // The panel is docked at the bottom and then at the right, so the outputs tab is checked
        // in both shapes it takes.
        w.controller->layout.dockTo(dock, 0, 0);
        settle();
        auto *panel = findShown<ToolPanelView>(window);
        ASSERT_NE(panel, nullptr);
        panel->setTab(2);
        OutputsTab *outputs = nullptr;
        // The outputs page may be built after the tab switch, so the test waits until it is shown
        // inside the panel.
        ASSERT_TRUE(waitFor([&] { return (outputs = findShown<OutputsTab>(panel)) != nullptr; }));
        settle();
        EXPECT_EQ(cutTexts(outputs), std::vector<std::string>{})
            << "outputs tab, panel " << dock << joined(cutTexts(outputs));
    }
}

// Each test of the suite runs once at 1920×1080 and once at 1366×768.
INSTANTIATE_TEST_SUITE_P(Screens, SheetTextsOnScreen, ::testing::Values(QSize(1920, 1080), QSize(1366, 768)));

TEST(SheetTexts, GridMasterButtonsKeepTheirWordAtTheNarrowestWindow) {
    MainWindowFixture w;
    QWidget *window = w.controller->window();
    TempDir media;
    auto clip = MediaItem::fromFile(colourClip(media.path(), "red", 8).string());
    auto project = gridProjectOf({clip});
    w.vm->document().loadProjectIntoUi(project, std::nullopt, ProjectController::LoadMode::local);
    // The composition must exist and be enabled before its master panel can be found below.
    ASSERT_TRUE(waitFor([&] { return w.vm->composition && w.vm->composition->isEnabled(); }));

    struct Case {
        const char *at;
        int width;
        double panelWidth;
    };
    // The narrowest window with the panel at its widest, then a roomy one, where the words come back.
    for (const Case &c : {Case{"narrowest", 0, 100000}, Case{"1920 px", 1920, 420}}) {
        // A width of 0 marks the narrowest case, where the window takes its minimum width; both
        // cases use the minimum height.
        const QSize size(c.width ? c.width : window->minimumWidth(), window->minimumHeight());
        window->resize(size);
        // A panel width of 100000 asks for more than the window holds, leaving the panel at its
        // widest; 420 leaves the 1920 px window room for the words.
        w.controller->layout.dockTo("Right", 0, c.panelWidth);
        ASSERT_TRUE(waitFor([&] { return window->size() == size; })) << c.at;
        settle();
        auto *master = findShown<CompositionMasterPanel>(window);
        ASSERT_NE(master, nullptr) << c.at;
        const struct {
            QPushButton *button;
            QString word;
            QString glyph;
        } buttons[] = {{master->fireCell(), "▶ DISPARAR CÉLULA", "▶"},
                       {master->fireColumn(), "▶▶ DISPARAR COLUNA", "▶▶"},
                       {master->ejectAll(), "✕ EJETAR TUDO", "✕"}};
        for (const auto &[button, word, glyph] : buttons) {
            // Stops the test if the button draws no fitted label, before the next line
            // dereferences it.
            ASSERT_TRUE(drawnLabel(button)) << word.toStdString();
            const FittedLabel drawn = *drawnLabel(button);
            EXPECT_TRUE(drawn.whole) << c.at << ": " << word.toStdString() << " drawn as \"" << drawn.text.toStdString()
                                     << "\" in " << button->width() << " px";
            // A button showing its full word passes here; otherwise it must show only its glyph
            // and carry the rest of the word in its tip.
            if (button->text() == word)
                continue;
            EXPECT_EQ(button->text(), glyph) << c.at;
            // mid(glyph.size() + 1) drops the glyph and the space after it, e.g. "▶▶ DISPARAR
            // COLUNA" with the two-character glyph "▶▶" leaves "DISPARAR COLUNA".
            EXPECT_TRUE(shownTip(button).contains(word.mid(glyph.size() + 1)))
                << c.at << ": the tip of " << glyph.toStdString() << " is " << shownTip(button).toStdString();
        }
        // Only the roomy window requires every button to show its whole word; at the narrowest,
        // the glyph is allowed.
        if (c.width) {
            for (const auto &entry : buttons)
                EXPECT_EQ(entry.button->text(), entry.word) << c.at;
        }
        // The master panel's other widgets go through the same general check for cut texts and
        // placement.
        EXPECT_EQ(cutTexts(master), std::vector<std::string>{}) << c.at << joined(cutTexts(master));
    }
}

} // namespace
