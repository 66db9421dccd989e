// The main window with the default docking, each tab of its tool panel and the start and new-project
// sheets, at the two screen sizes an operator brings: every control lies inside its parent (or inside a
// scroll area that shows its scroll bar), every label and button shows its whole text, and every sheet
// fits the screen.
#include "MainWindowFixture.h"
#include "WaitFor.h"

#include "DorvCore/model/ProjectMode.h"
#include "SarvondelStudio/app/MainView.h"
#include "SarvondelStudio/app/ToolPanelView.h"
#include "SarvondelStudio/app/UIRouter.h"
#include "SarvondelStudio/foundation/widgets/DVButton.h"
#include "SarvondelStudio/grid/CompositionEngine.h"
#include "SarvondelStudio/main/MainViewModel.h"
#include "SarvondelStudio/project/ProjectController.h"

#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QHelpEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabBar>
#include <QTextDocument>
#include <QToolTip>
#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace dorv;
using namespace dorv::test;

namespace {

// Where a widget is, for a fault message: its class, name or text, and its parents'.
std::string describe(const QWidget *widget) {
    std::string out;
    for (const QWidget *at = widget; at && !at->isWindow(); at = at->parentWidget()) {
        QString name = at->objectName();
        if (name.isEmpty())
            if (auto *label = qobject_cast<const QLabel *>(at))
                name = '"' + label->text().left(40) + '"';
        if (name.isEmpty())
            if (auto *button = qobject_cast<const QAbstractButton *>(at))
                name = '"' + button->text().left(40) + '"';
        out = std::string(at->metaObject()->className()) + (name.isEmpty() ? "" : "(" + name.toStdString() + ")") +
              (out.empty() ? "" : " > " + out);
        if (!name.isEmpty() && at != widget)
            break;
    }
    return out;
}

// Parts that Qt lays out inside its own compound controls, clipping on purpose.
bool insideQtControl(const QWidget *widget) {
    for (const QWidget *at = widget->parentWidget(); at && !at->isWindow(); at = at->parentWidget())
        if (qobject_cast<const QAbstractSpinBox *>(at) || qobject_cast<const QComboBox *>(at) ||
            qobject_cast<const QAbstractItemView *>(at) || qobject_cast<const QTabBar *>(at) ||
            qobject_cast<const QLineEdit *>(at) || qobject_cast<const QScrollBar *>(at))
            return true;
    return widget->objectName().startsWith("qt_");
}

// The room a child has in `parent`: its rectangle (less the margins of the parent's layout, when that
// places the child and the parent is not a window, whose bars may lie in them), unbounded along an axis where the
// parent is the viewport of a scroll area that shows its scroll bar for that axis.
QRect roomIn(const QWidget *child, const QWidget *parent) {
    QRect room = parent->rect();
    if (QLayout *layout = parent->layout(); layout && !parent->isWindow() && layout->indexOf(child) >= 0)
        room = room.marginsRemoved(layout->contentsMargins());
    auto *area = qobject_cast<const QAbstractScrollArea *>(parent->parentWidget());
    if (!area || area->viewport() != parent)
        return room;
    constexpr int far = 1 << 20;
    if (area->horizontalScrollBar()->isVisible())
        room.setCoords(-far, room.top(), far, room.bottom());
    if (area->verticalScrollBar()->isVisible())
        room.setCoords(room.left(), -far, room.right(), far);
    return room;
}

bool isRich(const QLabel *label) {
    return label->textFormat() == Qt::RichText ||
           (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text()));
}

// The text a label or button shows does not fit it.
std::optional<std::string> cutText(const QWidget *widget) {
    if (auto *label = qobject_cast<const QLabel *>(widget)) {
        if (label->text().isEmpty() || !label->pixmap().isNull())
            return std::nullopt;
        const QRect inside = label->contentsRect().marginsRemoved(
            QMargins(label->margin(), label->margin(), label->margin(), label->margin()));
        if (label->wordWrap()) {
            if (label->heightForWidth(label->width()) > label->height() + 1)
                return "wrapped text needs " + std::to_string(label->heightForWidth(label->width())) + " px of " +
                       std::to_string(label->height());
            return std::nullopt;
        }
        QSizeF needed;
        if (isRich(label)) {
            QTextDocument document;
            document.setDefaultFont(label->font());
            document.setDocumentMargin(0);
            document.setHtml(label->text());
            needed = document.size();
        } else {
            const QFontMetrics metrics(label->font());
            for (const QString &line : label->text().split('\n'))
                needed.setWidth(std::max<qreal>(needed.width(), metrics.horizontalAdvance(line)));
            needed.setHeight(metrics.height());
        }
        if (needed.width() > inside.width() + 1 || needed.height() > inside.height() + 1)
            return "text needs " + std::to_string(int(needed.width())) + "x" + std::to_string(int(needed.height())) +
                   " px, has " + std::to_string(inside.width()) + "x" + std::to_string(inside.height());
        return std::nullopt;
    }
    // The program's own buttons draw their label inside their padding, shrunk or cut with an ellipsis as
    // they are told; a label cut so shows whole in the tool tip.
    std::optional<FittedLabel> fitted;
    if (auto *button = dynamic_cast<const DVButton *>(widget))
        fitted = button->fittedLabel();
    else if (auto *button = dynamic_cast<const GradientButton *>(widget))
        fitted = button->fittedLabel();
    if (fitted) {
        auto *button = const_cast<QAbstractButton *>(qobject_cast<const QAbstractButton *>(widget));
        if (fitted->whole)
            return std::nullopt;
        if (fitted->text == button->text())
            return "label clipped";
        const QPoint centre = button->rect().center();
        QHelpEvent help(QEvent::ToolTip, centre, button->mapToGlobal(centre));
        QCoreApplication::sendEvent(button, &help);
        QTextDocument tip;
        tip.setHtml(QToolTip::text());
        const bool shown = QToolTip::isVisible() && tip.toPlainText().startsWith(button->text());
        QToolTip::hideText();
        if (!shown)
            return "label cut with an ellipsis and not whole in its tool tip";
        return std::nullopt;
    }
    if (auto *button = qobject_cast<const QAbstractButton *>(widget)) {
        if (button->text().isEmpty())
            return std::nullopt;
        int needed = QFontMetrics(button->font()).horizontalAdvance(QString(button->text()).remove('&'));
        if (qobject_cast<const QCheckBox *>(button) || qobject_cast<const QRadioButton *>(button))
            needed = button->sizeHint().width();
        if (needed > button->width() + 1)
            return "text needs " + std::to_string(needed) + " px, has " + std::to_string(button->width());
    }
    return std::nullopt;
}

// Every fault of the widgets shown in `root`.
std::vector<std::string> fitFaults(QWidget *root) {
    std::vector<std::string> faults;
    for (QWidget *widget : root->findChildren<QWidget *>()) {
        if (!widget->isVisible() || widget->isWindow() || insideQtControl(widget))
            continue;
        const QRect room = roomIn(widget, widget->parentWidget()).adjusted(-1, -1, 1, 1);
        if (!room.contains(widget->geometry()))
            faults.push_back(describe(widget) + ": cut by its parent");
        if (auto cut = cutText(widget))
            faults.push_back(describe(widget) + ": " + *cut);
    }
    return faults;
}

void settle() {
    for (int round = 0; round < 5; ++round)
        QTest::qWait(20);
}

std::string joined(const std::vector<std::string> &lines) {
    std::string out;
    for (const std::string &line : lines)
        out += "\n  " + line;
    return out;
}

QDialog *shownSheet(QWidget *window) {
    for (QDialog *dialog : window->findChildren<QDialog *>())
        if (dialog->isVisible() && dialog->objectName().startsWith("sheet-"))
            return dialog;
    return nullptr;
}

class WindowFit : public ::testing::TestWithParam<QSize> {};

TEST_P(WindowFit, EveryControlAndTextIsWhole) {
    const QSize screen = GetParam();
    MainWindowFixture w;
    QWidget *window = w.controller->window();
    window->resize(screen);
    ASSERT_TRUE(waitFor([&] { return window->size() == screen; }))
        << "the window can take the screen's size; it is " << window->width() << "x" << window->height();
    settle();
    EXPECT_EQ(fitFaults(window), std::vector<std::string>{}) << joined(fitFaults(window));

    ToolPanelView *panel = nullptr;
    for (QWidget *widget : window->findChildren<QWidget *>()) // the panel has no meta-object of its own
        if ((panel = dynamic_cast<ToolPanelView *>(widget)))
            break;
    ASSERT_NE(panel, nullptr);
    auto walkTabs = [&](const char *mode) {
        for (int tab = 0; tab < 6; ++tab) {
            panel->setTab(tab);
            settle();
            const auto faults = fitFaults(panel);
            EXPECT_TRUE(faults.empty()) << mode << " tab " << tab << joined(faults);
        }
    };
    walkTabs("switcher");

    const std::vector<QString> recents{"/home/operador/Eventos/Convenção anual de vendas 2026 - palco principal.dvproj",
                                       "/home/operador/Eventos/Ensaio.dvproj"};
    for (const Sheet &sheet : {Sheet::startup(recents.front(), recents), Sheet::of(Sheet::Kind::newProject)}) {
        w.controller->router.setSheet(sheet);
        QDialog *dialog = nullptr;
        ASSERT_TRUE(waitFor([&] { return (dialog = shownSheet(window)) != nullptr; })) << sheet.id().toStdString();
        settle();
        EXPECT_LE(dialog->height(), screen.height()) << sheet.id().toStdString();
        EXPECT_LE(dialog->width(), screen.width()) << sheet.id().toStdString();
        const auto faults = fitFaults(dialog);
        EXPECT_TRUE(faults.empty()) << sheet.id().toStdString() << joined(faults);
        w.controller->router.close();
        ASSERT_TRUE(waitFor([&] { return shownSheet(window) == nullptr; }));
    }

    // The grid's window: its deck column and the panel's tabs there (the grid itself is painted, not laid out).
    auto project = std::make_shared<Project>();
    ProjectMode::start(*project->settings, ProjectMode::glimora);
    w.vm->document().loadProjectIntoUi(project, std::nullopt, ProjectController::LoadMode::local);
    ASSERT_TRUE(waitFor([&] { return w.vm->composition && w.vm->composition->isEnabled(); }));
    settle();
    EXPECT_EQ(fitFaults(window), std::vector<std::string>{}) << "grid" << joined(fitFaults(window));
    walkTabs("grid");
}

INSTANTIATE_TEST_SUITE_P(Screens, WindowFit, ::testing::Values(QSize(1920, 1080), QSize(1366, 768)),
                         [](const auto &info) {
                             return std::to_string(info.param.width()) + "x" + std::to_string(info.param.height());
                         });

} // namespace
