// The main window as narrow as it lets itself be made, on a laptop's 1366 × 768 screen, with the tool panel at
// the bottom and docked at the right (at its default width), and 1200 px wide with the panel at the right: the
// texts of the decks and of the input list that an operator reads during a show are whole, or cut with an
// ellipsis and whole in their tool tip. The program clock shows every digit, a row keeps its name and a missing
// file's row says so, a button keeps its word, a deck keeps its title and the grid's monitor its line of what is
// on air. In the switcher and in the grid mode.
#include "../main/ControllerTestSupport.h"
#include "../switcher/SwitcherTestSupport.h"
#include "FramedScreen.h"
#include "GridProjects.h"
#include "ShownWidgets.h"
#include "WaitFor.h"

#include "DorvCore/composition/CompositionText.h"
#include "DorvCore/model/MediaItem.h"
#include "DorvCore/model/ProjectMode.h"
#include "SarvondelStudio/app/MainView.h"
#include "SarvondelStudio/app/MainWindowController.h"
#include "SarvondelStudio/foundation/AppSettings.h"
#include "SarvondelStudio/foundation/widgets/Badge.h"
#include "SarvondelStudio/foundation/widgets/DVButton.h"
#include "SarvondelStudio/grid/CompositionEngine.h"
#include "SarvondelStudio/grid/CompositionViewModel.h"
#include "SarvondelStudio/grid/views/CompositionDecksRow.h"
#include "SarvondelStudio/main/MainViewModel.h"
#include "SarvondelStudio/medialist/InputsController.h"
#include "SarvondelStudio/medialist/views/ElidedLabel.h"
#include "SarvondelStudio/medialist/views/InputBadges.h"
#include "SarvondelStudio/medialist/views/InputRowTile.h"
#include "SarvondelStudio/project/ProjectController.h"
#include "SarvondelStudio/switcher/PlayerSlot.h"
#include "SarvondelStudio/switcher/SwitcherViewModel.h"
#include "SarvondelStudio/switcher/views/DeckHeader.h"
#include "SarvondelStudio/switcher/views/Decks.h"
#include "SarvondelStudio/switcher/views/LiveText.h"
#include "core/FreePort.h"
#include "core/TempDir.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLayout>
#include <QScreen>
#include <QScrollBar>
#include <QSlider>
#include <QTest>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <sys/socket.h>
#include <utility>
#include <vector>

using namespace dorv;
using namespace dorv::test;

namespace {

constexpr QChar ellipsis(0x2026);

// The program's main window, shown, with its control API on free loopback ports (made here rather than with the
// shared window fixture, whose control API headers clash with those of the test files compiled beside this one).
struct Program {
    AppSettings settings;
    std::unique_ptr<MainViewModel> vm;
    std::unique_ptr<MainWindowController> controller;
    Program() {
        freshDataFolder();
        settings.apiHttpPort = freeLoopbackPort(SOCK_STREAM);
        settings.apiTcpPort = freeLoopbackPort(SOCK_STREAM);
        vm = std::make_unique<MainViewModel>(settings);
        controller = std::make_unique<MainWindowController>(*vm, [] {});
        controller->window()->showNormal();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(controller->window()));
    }
    ~Program() {
        controller.reset();
        bool done = false;
        vm->shutdown([&] { done = true; });
        waitFor([&] { return done; });
    }
};

std::string px(int width) {
    return std::to_string(width) + " px";
}

// Where a widget is, for a fault message: its class and text, and the classes of its parents up to `root`.
std::string where(const QWidget *widget, const QWidget *root) {
    std::string out;
    for (const QWidget *at = widget; at && at != root; at = at->parentWidget()) {
        std::string name = at->metaObject()->className();
        if (at == widget)
            if (auto *label = qobject_cast<const QLabel *>(at))
                name += "(\"" + label->text().left(40).toStdString() + "\")";
        if (auto *button = qobject_cast<const QAbstractButton *>(at); button && at == widget)
            name += "(\"" + button->text().left(40).toStdString() + "\")";
        out = name + (out.empty() ? "" : " > " + out);
    }
    return out;
}

// `shown` is `whole`, or `whole` cut with an ellipsis at its end, in its middle or at its start.
bool wholeOrElided(const QString &shown, const QString &whole) {
    if (shown == whole)
        return true;
    const qsizetype at = shown.indexOf(ellipsis);
    if (at < 0 || shown.size() < 2)
        return false;
    const QString head = shown.left(at), tail = shown.mid(at + 1);
    return head.size() + tail.size() < whole.size() && whole.startsWith(head) && whole.endsWith(tail);
}

// Parts that Qt lays out inside its own controls, and the scroll bars.
bool insideQtControl(const QWidget *widget) {
    for (const QWidget *at = widget->parentWidget(); at; at = at->parentWidget())
        if (qobject_cast<const QComboBox *>(at) || qobject_cast<const QSlider *>(at) ||
            qobject_cast<const QScrollBar *>(at))
            return true;
    return qobject_cast<const QScrollBar *>(widget) ||
           (widget->objectName().startsWith("qt_") && widget->objectName() != "qt_scrollarea_viewport");
}

// What is wrong with the text `widget` shows, if anything.
std::optional<std::string> textFault(const QWidget *widget) {
    if (auto *label = qobject_cast<const QLabel *>(widget)) {
        if (label->text().isEmpty() || !label->pixmap().isNull())
            return std::nullopt;
        const QRect inside = label->contentsRect();
        if (label->wordWrap()) {
            if (label->heightForWidth(label->width()) > label->height() + 1)
                return "wrapped text needs " + px(label->heightForWidth(label->width())) + " of height, has " +
                       px(label->height());
            return std::nullopt;
        }
        const QFontMetrics metrics(label->font());
        int needed = 0;
        for (const QString &line : label->text().split('\n'))
            needed = std::max(needed, metrics.horizontalAdvance(line));
        if (needed > inside.width() + 1)
            return "text needs " + px(needed) + ", has " + px(inside.width());
        // Cut with an ellipsis: the tool tip says it all.
        if (label->text().endsWith(ellipsis) && !label->toolTip().startsWith(label->text().chopped(1)))
            return label->toolTip().isEmpty() ? "cut text with no tool tip" : "cut text whose tool tip is another";
        return std::nullopt;
    }
    if (auto *elided = dynamic_cast<const ElidedLabel *>(widget)) {
        const int needed = QFontMetrics(elided->font()).horizontalAdvance(elided->shownText());
        if (needed > elided->width() + 1)
            return "shows " + px(needed) + " in " + px(elided->width());
        if (!elided->text().isEmpty() && !wholeOrElided(elided->shownText(), elided->text()))
            return "shows \"" + elided->shownText().toStdString() + "\" of \"" + elided->text().left(60).toStdString() +
                   "\"";
        return std::nullopt;
    }
    if (auto *live = dynamic_cast<const LiveText *>(widget)) {
        const int needed = QFontMetrics(live->font()).horizontalAdvance(live->shown());
        if (needed > live->contentsRect().width() + 1)
            return "clock \"" + live->shown().toStdString() + "\" needs " + px(needed) + ", has " +
                   px(live->contentsRect().width());
        return std::nullopt;
    }
    if (dynamic_cast<const Badge *>(widget) || dynamic_cast<const FormatBadge *>(widget)) {
        if (widget->width() + 1 < widget->sizeHint().width())
            return "badge needs " + px(widget->sizeHint().width()) + ", has " + px(widget->width());
        return std::nullopt;
    }
    // A button keeps its word, or shows a glyph and names what it does in its tool tip.
    if (const std::optional<FittedLabel> fitted = drawnLabel(widget)) {
        if (!fitted->whole)
            return "label drawn as \"" + fitted->text.toStdString() + "\"";
        const QString text = qobject_cast<const QAbstractButton *>(widget)->text();
        bool word = false;
        for (QChar c : text)
            word = word || c.isLetter();
        if (!word && text.size() <= 3 && widget->toolTip().isEmpty())
            return "a glyph with no tool tip";
        return std::nullopt;
    }
    if (auto *box = qobject_cast<const QCheckBox *>(widget))
        if (box->sizeHint().width() > box->width() + 1)
            return "check box needs " + px(box->sizeHint().width()) + ", has " + px(box->width());
    return std::nullopt;
}

// Every text under `root` that is cut, and every widget that lies past its parent's left or right edge.
std::vector<std::string> textFaults(QWidget *root) {
    std::vector<std::string> faults;
    for (QWidget *widget : root->findChildren<QWidget *>()) {
        if (!widget->isVisible() || widget->isWindow() || insideQtControl(widget))
            continue;
        const QWidget *parent = widget->parentWidget();
        if (widget->x() < -1 || widget->geometry().right() > parent->width() + 1)
            faults.push_back(where(widget, root) + ": lies from x " + std::to_string(widget->x()) + " to " +
                             std::to_string(widget->geometry().right()) + " in a parent " + px(parent->width()) +
                             " wide");
        if (auto fault = textFault(widget))
            faults.push_back(where(widget, root) + ": " + *fault);
    }
    return faults;
}

template <typename T> std::vector<T *> shownOf(QWidget *root) {
    std::vector<T *> found;
    for (QWidget *widget : root->findChildren<QWidget *>()) // some views have no meta-object of their own
        if (auto *view = dynamic_cast<T *>(widget); view && widget->isVisible())
            found.push_back(view);
    return found;
}

// One way the window is laid out: its width and where the panel is.
struct Layout {
    const char *name;
    int width; // 0: the narrowest the window allows
    const char *dock;
};

const Layout layouts[] = {
    {"narrowest, panel at the bottom", 0, "Bottom"},
    {"narrowest, panel at the right", 0, "Right"},
    {"1200 px, panel at the right", 1200, "Right"},
};

// Lays the window out as `layout` says; false when the window did not take its size.
bool apply(Program &w, const Layout &layout) {
    QWidget *window = w.controller->window();
    const QSize size(layout.width ? layout.width : window->minimumWidth(), window->minimumHeight());
    window->resize(size);
    w.controller->layout.dockTo(layout.dock, 0, 420);
    const bool sized = waitFor([&] { return window->size() == size; });
    settle();
    return sized;
}

// The name label of an input's row: the one that shows the input's name.
ElidedLabel *nameLabelOf(RowView *row) {
    const QString name = QString::fromStdString(row->item()->name());
    for (ElidedLabel *label : row->findChildren<ElidedLabel *>())
        if (label->text() == name)
            return label;
    return nullptr;
}

const std::string longName = "Abertura do encontro anual de vendas - palco principal - câmera 2";

// Checks the decks and the list in every layout; `mode` names the mode for the messages, `more` adds checks
// of the mode's own.
void checkLayouts(Program &w, const char *mode, const std::function<void(const std::string &)> &more) {
    QWidget *window = w.controller->window();
    auto *view = dynamic_cast<MainView *>(static_cast<QMainWindow *>(window)->centralWidget());
    ASSERT_NE(view, nullptr);
    for (const Layout &layout : layouts) {
        const std::string at = std::string(mode) + ", " + layout.name;
        ASSERT_TRUE(apply(w, layout)) << at << ": the window is " << window->width() << "x" << window->height();
        const std::string size =
            " (window " + std::to_string(window->width()) + " px, decks row " + px(view->decksRow()->width()) + ")";
        const auto decks = textFaults(view->decksRow());
        EXPECT_TRUE(decks.empty()) << at << size << ": the decks" << joined(decks);
        const auto list = textFaults(view->list());
        EXPECT_TRUE(list.empty()) << at << size << ": the list" << joined(list);
        const auto rows = shownOf<RowView>(view->list()); // the grid mode shows no list
        for (RowView *row : rows) {
            ElidedLabel *name = nameLabelOf(row);
            ASSERT_NE(name, nullptr) << at << ": a row shows no name";
            EXPECT_TRUE(name->isVisible() && name->shownText().size() > 1 && name->shownText() != ellipsis &&
                        wholeOrElided(name->shownText(), name->text()))
                << at << size << ": the row of \"" << name->text().toStdString() << "\" shows \""
                << name->shownText().toStdString() << "\" in " << px(name->width());
            // A missing file's row says so, whole.
            if (row->item()->isMissing()) {
                bool said = false;
                for (QLabel *label : row->findChildren<QLabel *>())
                    said = said || (label->isVisible() && label->text().contains(QString::fromUtf8("NÃO ENCONTRADO")) &&
                                    !textFault(label));
                EXPECT_TRUE(said) << at << size << ": the missing file's row does not say so";
            }
        }
        more(at + size);
    }
}

TEST(NarrowWindowTexts, TimesNamesAndWordsAreWholeAtTheNarrowestWindow) {
    const QSize screen(1366, 768);
    FramedScreen framed(screen);
    ASSERT_EQ(framed.failure(), "");
    const auto run =
        framed.run({QCoreApplication::applicationFilePath().toStdString(), "--gtest_filter=NarrowWindowOnScreen.*"},
                   {"DORV_FRAMED_SCREEN=1366x768"}, std::chrono::seconds(300));
    ASSERT_TRUE(run.status.has_value()) << "the walk did not end in time\n" << run.output;
    EXPECT_EQ(*run.status, 0) << run.output;
    EXPECT_EQ(run.output.find("[  SKIPPED ]"), std::string::npos) << run.output;
}

TEST(NarrowWindowOnScreen, TextsAreWhole) {
    const char *size = std::getenv("DORV_FRAMED_SCREEN");
    if (!size)
        GTEST_SKIP()
            << "runs on a screen of its own, from NarrowWindowTexts.TimesNamesAndWordsAreWholeAtTheNarrowestWindow";
    const QSize screen = QGuiApplication::primaryScreen()->size();
    ASSERT_EQ(std::to_string(screen.width()) + "x" + std::to_string(screen.height()), size);
    Program w;
    QWidget *window = w.controller->window();
    TempDir media;

    // The switcher: a clip of a long name on air and on PREVIEW, its clock counting down from 20 s, and an
    // input whose file went missing.
    const auto clip = colourClip(media.path(), "red", 20);
    w.vm->inputs().addPaths({clip.string()});
    std::shared_ptr<MediaItemViewModel> onAir;
    ASSERT_TRUE(waitFor(
        [&] {
            const auto &items = w.vm->inputs().items();
            onAir = items.empty() ? nullptr : items.front();
            return onAir && !onAir->isProbing() && !onAir->durationText().empty();
        },
        30000));
    onAir->setName(longName);
    w.vm->switcher->loadPreview(onAir);
    w.vm->switcher->take(TransitionKind::cut, SyncEventCause::operator_);
    ASSERT_TRUE(waitFor([&] { return w.vm->switcher->program() && w.vm->switcher->program()->item() == onAir; }));
    w.vm->switcher->loadPreview(onAir);
    const auto missing = w.vm->inputs().addLiveInput(MediaItem::fromFile((media.path() / "sumiu.mp4").string()), false);
    ASSERT_TRUE(waitFor([&] { return bool(missing->isMissing()); }));
    missing->setError("FFmpeg não conseguiu abrir o arquivo: arquivo não encontrado."); // as its probe tells it
    ASSERT_TRUE(waitFor([&] { return w.vm->switcher->program()->remainingText().starts_with("-00:00:1"); }))
        << w.vm->switcher->program()->remainingText();

    checkLayouts(w, "switcher", [&](const std::string &at) {
        const auto decks = shownOf<DecksRow>(window);
        ASSERT_EQ(decks.size(), 1u) << at;
        // The clock shows any time a clip counts down, not only the one it shows now.
        LiveText *clock = decks.front()->programDeck()->remainingText();
        const int widest = QFontMetrics(clock->font()).horizontalAdvance("-00:00:00");
        EXPECT_GE(clock->width() + 1, widest)
            << at << ": the program clock has " << px(clock->width()) << " for \"-00:00:00\", " << px(widest);
        EXPECT_TRUE(clock->shown().startsWith("-00:00:")) << at << ": " << clock->shown().toStdString();
    });

    // The grid: a clip of a very long name on air, a cell whose file went missing, the selected cell's deck.
    auto gridClip = MediaItem::fromFile(colourClip(media.path(), "blue", 20).string());
    gridClip->name = longName;
    auto gone = MediaItem::fromFile((media.path() / "sumiu.mp4").string());
    auto project = gridProjectOf({gridClip, gone});
    w.vm->document().loadProjectIntoUi(project, std::nullopt, ProjectController::LoadMode::local);
    ASSERT_TRUE(waitFor([&] { return w.vm->composition && w.vm->composition->isEnabled(); }));
    const auto grid = w.vm->composition->model();
    ASSERT_EQ(w.vm->composition->triggerCell(grid->layers[0]->id, grid->columns[0]->id, SyncEventCause::operator_),
              std::nullopt);
    // The cell on air selected: its deck tells its clip in a line beside its buttons.
    ASSERT_EQ(w.vm->composition->select(grid->layers[0]->id, grid->columns[0]->id), std::nullopt);
    CompositionDecksRow *row = nullptr;
    ASSERT_TRUE(waitFor(
        [&] {
            const auto rows = shownOf<CompositionDecksRow>(window);
            row = rows.empty() ? nullptr : rows.front();
            return row && row->monitorDeck()->headlineTime()->text().startsWith("-00:1") &&
                   !row->selectedDeck()->info()->text().isEmpty();
        },
        30000))
        << (row ? row->selectedDeck()->info()->text().toStdString() : "no decks");

    checkLayouts(w, "grid", [&](const std::string &at) {
        // Each deck keeps its title, whole or cut with an ellipsis; the monitor its whole line of what is on
        // air (the count of layers included) and its clock.
        const std::pair<DeckHeader *, std::string_view> decks[] = {
            {row->selectedDeck()->header(), CompositionText::selectedClip},
            {row->monitorDeck()->header(), CompositionText::monitor}};
        for (const auto &[header, whole] : decks) {
            const QString title = QString::fromUtf8(whole.data(), qsizetype(whole.size()));
            auto *label = qobject_cast<QLabel *>(header->layout()->itemAt(0)->widget()); // the title comes first
            ASSERT_NE(label, nullptr) << at;
            EXPECT_TRUE(label->isVisible() && label->text().size() > 1 && wholeOrElided(label->text(), title) &&
                        (label->text() == title || label->toolTip() == title) && !textFault(label))
                << at << ": the deck titled \"" << whole << "\" shows \"" << label->text().toStdString() << "\" in "
                << px(label->width()) << ", its tool tip \"" << label->toolTip().toStdString() << "\"";
        }
        ElidedLabel *line = row->monitorDeck()->onAirLine();
        EXPECT_TRUE(line->shownText() == line->text())
            << at << ": the on-air line \"" << line->text().toStdString() << "\" shows \""
            << line->shownText().toStdString() << "\" in " << px(line->width());
        QLabel *time = row->monitorDeck()->headlineTime();
        const int widest = QFontMetrics(time->font()).horizontalAdvance("-00:00");
        EXPECT_GE(time->contentsRect().width() + 1, widest) << at << ": the headline clock";
    });
}

} // namespace
