/*
 * Puts output pictures on physical screens. OutputPanel is a frameless black window holding one
 * FrameView. The LED and aux controllers each own one panel, feed it the right presenter, screen
 * layout and test card, and subscribe to their model's signals so they can show, hide or re-place
 * it. Placement asks MonitorService for the Qt screen of a monitor and falls back to the monitor's
 * recorded frame. Keys pressed in a panel reach its controller through onKey, which turns Esc into
 * switching the output off, or into a status message while the host is slave-locked.
 * IdentifyWindow cards stay in a static list until their timer deletes them.
 */
#include "SarvondelStudio/outputs/views/OutputWindows.h"

#include "DorvCore/model/OutputSettings.h"
#include "DorvCore/model/Project.h"
#include "SarvondelStudio/cards/ScreenTestCard.h"
#include "SarvondelStudio/foundation/widgets/Theme.h"
#include "SarvondelStudio/outputs/AuxOutputViewModel.h"
#include "SarvondelStudio/outputs/OutputsController.h"
#include "SarvondelStudio/outputs/OutputsHost.h"
#include "SarvondelStudio/render/FrameView.h"
#include "SarvondelStudio/switcher/SwitcherViewModel.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>
#include <algorithm>

namespace dorv {

namespace {

constexpr const char *ledTitle = "Sarvondel Studio · Saída (LED)";

// Adapts ScreenTestCard's sweep bar to the (x, width) pair FrameView takes, truncating both to
// int.
FrameView::SweepRule cardSweep() {
    return [](int width, double seconds) {
        ScreenTestCard::Bar bar = ScreenTestCard::sweep(width, seconds);
        return std::make_pair(int(bar.x), int(bar.width));
    };
}

} // namespace

// ---- Panel -----------------------------------------------------------------------------------------

OutputPanel::OutputPanel(std::shared_ptr<FramePresenter> presenter, const QString &title)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint) {
    setWindowTitle(title);
    // Shown without activation and with a blank cursor, so putting an output up does not steal
    // focus from the operator's window.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_NoSystemBackground);
    setCursor(Qt::BlankCursor);
    setFocusPolicy(Qt::ClickFocus);
    QPalette black = palette();
    black.setColor(QPalette::Window, Qt::black);
    setPalette(black);
    setAutoFillBackground(true);
    // Only an initial size. place() sets the real geometry from the monitor.
    resize(1280, 720);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    frameView_ = new FrameView(this);
    frameView_->setCursor(Qt::BlankCursor);
    // Clicks on the picture give the panel the keyboard, so Esc reaches it.
    frameView_->setFocusPolicy(Qt::NoFocus);
    layout->addWidget(frameView_);
    // Goes through setPresenter, the same path later picture changes take.
    setPresenter(std::move(presenter));
}

void OutputPanel::setPresenter(std::shared_ptr<FramePresenter> presenter) {
    // A new presenter is drawn from scratch: the view forgets the last picture it drew.
    frameView_->setPresenter(std::move(presenter));
}

void OutputPanel::setTopmost(bool topmost) {
    // Returns early when nothing changes, because changing the flag hides a shown window. When the
    // flag does change on a visible panel, orderFront() shows it again.
    if (windowFlags().testFlag(Qt::WindowStaysOnTopHint) == topmost)
        return;
    const bool visible = isVisible();
    setWindowFlag(Qt::WindowStaysOnTopHint, topmost); // hides a shown window
    if (visible)
        orderFront();
}

void OutputPanel::place(const MonitorInfo &monitor, bool topmost) {
    // Applied before the move, since a flag change can hide and re-show the window.
    setTopmost(topmost);
    QRect frame = monitor.frame.toRect();
    if (QScreen *screen = MonitorService::screen(monitor)) {
        // create() makes the native window, so that windowHandle() exists before its screen is
        // set.
        if (!windowHandle())
            create();
        if (windowHandle()->screen() != screen)
            windowHandle()->setScreen(screen);
        // The screen's full geometry is used, not its available area, so the panel takes the whole
        // monitor.
        frame = screen->geometry();
    }
    setGeometry(frame);
}

void OutputPanel::orderFront() {
    // Shown over the screen of the window the operator works in (one monitor), the output covers that
    // window: it takes the keyboard, so Esc typed there ends it. On another screen the operator's window
    // keeps the keyboard.
    QWidget *working = QApplication::activeWindow();
    show();
    raise();
    // keyboardFrom_ is recorded only when the panel actually activates itself, so orderOut() hands
    // the keyboard back only in that case.
    if (working && working != this && windowHandle() && working->screen() == windowHandle()->screen()) {
        keyboardFrom_ = working;
        activateWindow();
    }
}

void OutputPanel::orderOut() {
    // Read before hide(), because hiding changes it. The keyboard goes back only if the panel was
    // active and the earlier window still exists and is visible. The pointer is cleared on every
    // call.
    const bool active = isActiveWindow();
    hide();
    if (active && keyboardFrom_ && keyboardFrom_->isVisible())
        keyboardFrom_->activateWindow();
    keyboardFrom_.clear();
}

void OutputPanel::keyPressEvent(QKeyEvent *event) {
    // With no onKey set, or when it declines the key, the key falls through to QWidget's handling.
    if (onKey && onKey(event)) {
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

// ---- Refreshes -------------------------------------------------------------------------------------

void OutputPanelRefresh::screenLayout(FrameView &view, const std::optional<ScreenLayout> &layout) {
    // An absent layout also drops the view's cached slice plan.
    view.setScreenLayout(layout ? std::make_shared<const ScreenLayout>(*layout) : nullptr);
}

void OutputPanelRefresh::testCard(FrameView &view, const std::shared_ptr<ScreenTestCard> &card) {
    // With no card, an empty buffer is passed.
    view.setTestCard(card ? card->buffer : PixelBufferRef{}, cardSweep());
}

std::optional<MonitorInfo> outputMonitor(const std::optional<std::string> &name) {
    return MonitorService::chooseOutput(name);
}

// ---- LED output controller -------------------------------------------------------------------------

LedOutputController::LedOutputController(OutputsController &outputs, std::function<bool(QKeyEvent *)> isToggleOutputKey)
    : outputs_(outputs), isToggleOutputKey_(std::move(isToggleOutputKey)) {
    // Without a switcher, the panel starts with no presenter.
    panel_ = std::make_unique<OutputPanel>(
        outputs.host().switcher() ? outputs.host().switcher()->programFrames() : nullptr, ledTitle);
    OutputPanelRefresh::screenLayout(*panel_->frameView(), outputs.ledLayout);
    OutputPanelRefresh::testCard(*panel_->frameView(), outputs.ledTestCard);
    panel_->onKey = [this](QKeyEvent *event) { return handleKey(event); };

    // The controller lives shorter than the main controller's signals: its tokens are cancelled on
    // destruction so no handler outlives it.
    tokens_.push_back(outputs.outputSettingsChanged.add([this] {
        // The layout is always applied. The panel is re-placed only while visible, since show()
        // places it anyway.
        OutputPanelRefresh::screenLayout(*panel_->frameView(), outputs_.ledLayout);
        if (panel_->isVisible())
            reposition();
    }));
    // Hiding calls orderOut() only when the panel is visible, so the keyboard hand-back runs only
    // for a shown panel.
    tokens_.push_back(outputs.outputActivationChanged.add([this](bool shown) {
        if (shown)
            show();
        else if (panel_->isVisible())
            panel_->orderOut();
    }));
    tokens_.push_back(outputs.ledTestCardChanged.add(
        [this] { OutputPanelRefresh::testCard(*panel_->frameView(), outputs_.ledTestCard); }));
}

LedOutputController::~LedOutputController() {
    for (auto &token : tokens_)
        token.cancel();
}

void LedOutputController::placeOnMonitor() {
    // Precedence for the monitor name: the monitor selected in the controller, then the device
    // name stored in the project's output settings, else none, in which case outputMonitor
    // chooses.
    std::optional<std::string> name =
        outputs_.selectedMonitor()
            ? std::optional<std::string>(outputs_.selectedMonitor()->deviceName)
            : (outputs_.host().project() ? outputs_.host().project()->settings->output->monitorDeviceName
                                         : std::nullopt);
    // With no monitor found, the panel keeps its current geometry.
    if (auto monitor = outputMonitor(name))
        panel_->place(*monitor, outputs_.outputTopmost());
}

void LedOutputController::reposition() {
    placeOnMonitor();
}

void LedOutputController::show() {
    // Placed both before and after orderFront(). The second pass applies the monitor's geometry
    // again once the window is shown.
    placeOnMonitor();
    panel_->orderFront();
    placeOnMonitor();
}

bool LedOutputController::handleKey(QKeyEvent *event) {
    // Esc and the toggle key are consumed both when they switch the output off and when they only
    // report the slave-lock refusal. Any other key returns false.
    if (event->key() != Qt::Key_Escape && !(isToggleOutputKey_ && isToggleOutputKey_(event)))
        return false;
    if (outputs_.host().isSlaveLocked())
        outputs_.host().setStatusText(outputs_.slaveOutputRefusal());
    else
        outputs_.isOutputActive.set(false);
    return true;
}

// ---- Aux output controller -------------------------------------------------------------------------

namespace {
QString auxTitle(const AuxOutputViewModel &aux) {
    return QString::fromStdString("Sarvondel Studio · " + aux.title());
}
} // namespace

AuxOutputController::AuxOutputController(OutputsController &outputs, std::shared_ptr<AuxOutputViewModel> aux)
    : outputs_(outputs), aux_(std::move(aux)) {
    // The panel title is built from the output's title, the same way show() sets it.
    panel_ = std::make_unique<OutputPanel>(aux_->frames(), auxTitle(*aux_));
    OutputPanelRefresh::screenLayout(*panel_->frameView(), aux_->layout);
    OutputPanelRefresh::testCard(*panel_->frameView(), aux_->testCard);
    panel_->onKey = [this](QKeyEvent *event) { return handleKey(event); };
    tokens_.push_back(aux_->settingsChanged.add([this] {
        OutputPanelRefresh::screenLayout(*panel_->frameView(), aux_->layout);
        if (panel_->isVisible())
            reposition();
    }));
    tokens_.push_back(aux_->activationChanged.add([this](bool shown) {
        if (shown)
            show();
        else if (panel_->isVisible())
            panel_->orderOut();
    }));
    // A new picture replaces the presenter, and the view draws it from scratch.
    tokens_.push_back(aux_->pictureChanged.add([this] { panel_->setPresenter(aux_->frames()); }));
    tokens_.push_back(
        aux_->testCardChanged.add([this] { OutputPanelRefresh::testCard(*panel_->frameView(), aux_->testCard); }));
    // An output whose window is already meant to be shown goes on screen as soon as the controller
    // exists.
    if (aux_->windowShown())
        show();
}

AuxOutputController::~AuxOutputController() {
    // Tokens are cancelled before the panel is ordered out, so no handler runs while it is being
    // taken down.
    for (auto &token : tokens_)
        token.cancel();
    panel_->orderOut();
}

void AuxOutputController::placeOnMonitor() {
    const auto &selected = aux_->selectedMonitor();
    // With no selected monitor, a null name lets outputMonitor choose.
    if (auto monitor = outputMonitor(selected ? std::optional<std::string>(selected->deviceName) : std::nullopt))
        panel_->place(*monitor, aux_->topmost());
}

void AuxOutputController::reposition() {
    placeOnMonitor();
}

void AuxOutputController::show() {
    // The title is refreshed on each show, because the output's title can change while the panel
    // is hidden.
    panel_->setWindowTitle(auxTitle(*aux_));
    placeOnMonitor();
    panel_->orderFront();
    placeOnMonitor();
}

bool AuxOutputController::handleKey(QKeyEvent *event) {
    // Only Esc: unlike the LED panel, an aux panel has no toggle key.
    if (event->key() != Qt::Key_Escape)
        return false;
    if (outputs_.host().isSlaveLocked())
        outputs_.host().setStatusText(outputs_.slaveOutputRefusal());
    else
        aux_->isActive.set(false);
    return true;
}

// ---- Identify card --------------------------------------------------------------------------------

namespace {
std::vector<IdentifyWindow *> &openCards() {
    // Every card currently shown. show() adds each card, and its lifetime timer removes it before
    // deleting it.
    static std::vector<IdentifyWindow *> cards;
    return cards;
}
} // namespace

IdentifyWindow::IdentifyWindow(const MonitorInfo &monitor)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint | Qt::WindowStaysOnTopHint |
                           Qt::WindowDoesNotAcceptFocus),
      number_(QString::number(monitor.index + 1)), name_(QString::fromStdString(monitor.displayName())) {
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    // Closing does not delete the card. Only the lifetime timer's deleteLater does.
    setAttribute(Qt::WA_DeleteOnClose, false);
    QRect frame = monitor.frame.toRect();
    if (QScreen *screen = MonitorService::screen(monitor)) {
        create();
        windowHandle()->setScreen(screen);
        frame = screen->geometry();
    }
    // A 400 x 300 card centred on the screen. On a 1920 x 1080 screen at the origin, x = (1920 −
    // 400) / 2 = 760 and y = (1080 − 300) / 2 = 390.
    setGeometry(frame.x() + (frame.width() - 400) / 2, frame.y() + (frame.height() - 300) / 2, 400, 300);
}

void IdentifyWindow::show(const MonitorInfo &monitor, int lifetimeMs) {
    auto *card = new IdentifyWindow(monitor);
    openCards().push_back(card);
    card->QWidget::show();
    card->raise();
    // The card is the timer's context, so the timer is dropped if the card goes first. On firing,
    // the card leaves the list before deleteLater.
    QTimer::singleShot(lifetimeMs, card, [card] {
        card->hide();
        auto &cards = openCards();
        cards.erase(std::remove(cards.begin(), cards.end(), card), cards.end());
        card->deleteLater();
    });
}

const std::vector<IdentifyWindow *> &IdentifyWindow::open() {
    return openCards();
}

void IdentifyWindow::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath card;
    card.addRoundedRect(QRectF(rect()), 12, 12);
    // A translucent black rounded card; alpha 204 of 255 is 80 % opaque.
    painter.fillPath(card, QColor(0, 0, 0, 204));
    QFont big = font();
    big.setPixelSize(160);
    big.setBold(true);
    QFont small = font();
    small.setPixelSize(22);
    const int bigHeight = QFontMetrics(big).height();
    const int smallHeight = QFontMetrics(small).height();
    const int spacing = 8;
    // Centres the number, an 8 px gap and the name as one block. top = (300 − bigHeight − 8 −
    // smallHeight) / 2 for the card's 300 px height.
    const int top = (height() - bigHeight - spacing - smallHeight) / 2;
    painter.setFont(big);
    painter.setPen(Theme::accent());
    painter.drawText(QRect(0, top, width(), bigHeight), Qt::AlignCenter, number_);
    painter.setFont(small);
    painter.setPen(Qt::white);
    painter.drawText(QRect(0, top + bigHeight + spacing, width(), smallHeight), Qt::AlignCenter, name_);
}

} // namespace dorv
