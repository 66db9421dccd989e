/*
 * Opens a floating tool-tip card with an aux output's live picture and description when the
 * pointer rests on that output's toolbar button. Each button gets a HoverAnchor that watches its
 * events and sends Enter to enter(), and Leave or Hide to leave(), on the one shared instance.
 * enter() arms a single-shot timer, and its timeout calls show() only if the output and the button
 * still exist. show() builds the card window once, places it, marks the output as hovering, and
 * subscribes to picture changes, application-wide clicks and application state; hide() undoes each
 * of these. Only one card is shown at a time.
 */
#include "SarvondelStudio/outputs/views/OutputHoverPreview.h"

#include "DorvCore/model/AuxOutputSettings.h"
#include "SarvondelStudio/foundation/widgets/PlainLabel.h"
#include "SarvondelStudio/foundation/widgets/Theme.h"
#include "SarvondelStudio/outputs/AuxOutputViewModel.h"
#include "SarvondelStudio/render/FrameView.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

namespace dorv {

namespace {

// The picture's fixed size, 480 x 270 (16:9). The label below it is held to the same width, so its
// text wraps to the picture's width.
constexpr int pictureWidth = 480;
constexpr int pictureHeight = 270;

// Sits on an aux button: the pointer's entering and leaving open and close the card, and the button's
// end closes a card that belongs to it.
class HoverAnchor : public QObject {
public:
    // The QObject parent is the button, so the anchor is deleted along with the button, and that
    // runs the destructor below. The output is held weakly, so an anchor does not keep the view
    // model alive.
    HoverAnchor(QWidget *button, std::weak_ptr<AuxOutputViewModel> aux)
        : QObject(button), button_(button), aux_(std::move(aux)) {
        button->installEventFilter(this);
    }
    // Closes the card when the button goes, but only if the output still exists. leave() hides
    // only when this output's card is the one shown.
    ~HoverAnchor() override {
        if (auto aux = aux_.lock())
            OutputHoverPreview::shared().leave(aux.get());
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (watched == button_) {
            auto aux = aux_.lock();
            // Once the output is gone the lock fails, and then events neither open nor close a
            // card. A button that is hidden is treated as one the pointer left.
            if (aux && event->type() == QEvent::Enter)
                OutputHoverPreview::shared().enter(aux, button_);
            else if (aux && (event->type() == QEvent::Leave || event->type() == QEvent::Hide))
                OutputHoverPreview::shared().leave(aux.get());
        }
        // Returning false lets the button handle every event as it normally would.
        return false;
    }

private:
    QWidget *button_;
    std::weak_ptr<AuxOutputViewModel> aux_;
};

} // namespace

OutputHoverPreview &OutputHoverPreview::shared() {
    // Created on the first call and not deleted here, so it is still there when any anchor's
    // destructor calls leave().
    static OutputHoverPreview *instance = new OutputHoverPreview();
    return *instance;
}

OutputHoverPreview::OutputHoverPreview() {
    // One shot per wait: each enter() and leave() stops the timer before anything else.
    pending_.setSingleShot(true);
    pending_.setInterval(delayMs);
    connect(&pending_, &QTimer::timeout, this, [this] {
        // Both are checked again at timeout, because either may have gone during the 400 ms wait.
        // pendingAnchor_ is a QPointer, so it reads null once its widget is deleted.
        auto aux = pendingAux_.lock();
        if (aux && pendingAnchor_)
            show(aux, pendingAnchor_);
    });
}

// The anchor is owned by the button through its QObject parent. aux must not be null, because it
// is dereferenced here. The card's text also becomes the button's accessible description, so it
// can be read without hovering.
void OutputHoverPreview::attach(QWidget *button, const std::shared_ptr<AuxOutputViewModel> &aux) {
    new HoverAnchor(button, aux);
    button->setAccessibleDescription(QString::fromStdString(detail(*aux)));
}

// The same string fills the card's label and the button's accessible description.
std::string OutputHoverPreview::detail(const AuxOutputViewModel &aux) {
    return AuxOutputSettings::title(aux.name(), aux.number()) +
           ": saída auxiliar com multiview, um input ou o programa em outro monitor, independente do LED "
           "(configure na aba Saídas). Esc na janela desliga.";
}

void OutputHoverPreview::enter(const std::shared_ptr<AuxOutputViewModel> &aux, QWidget *anchor) {
    // Stopping first makes moving from one button to another restart the 0.4 s wait for the last
    // button entered. Nothing is armed for an anchor whose window is not visible.
    pending_.stop();
    if (!anchor || !anchor->window() || !anchor->window()->isVisible())
        return;
    pendingAux_ = aux;
    pendingAnchor_ = anchor;
    pending_.start();
}

void OutputHoverPreview::leave(const AuxOutputViewModel *aux) {
    pending_.stop();
    pendingAux_.reset();
    // Matched by address: leaving another output's button keeps this card open, though any pending
    // show is still cancelled.
    if (aux_ && aux_.get() == aux)
        hide();
}

void OutputHoverPreview::show(const std::shared_ptr<AuxOutputViewModel> &aux, QWidget *anchor) {
    if (!anchor->window() || !anchor->window()->isVisible())
        return;
    // Refuses to show while the application is in the background, which matches the state handler
    // below that hides the card on leaving the active state.
    if (QGuiApplication::applicationState() != Qt::ApplicationActive)
        return;
    // Showing a different output first hides the current card. That releases the subscriptions and
    // clears the old output's hovering flag. Showing the same output again keeps them.
    if (aux_ != aux)
        hide();
    aux_ = aux;
    anchor_ = anchor;
    aux->setHovering(true);

    if (!panel_) {
        // A tool-tip window: above the others, never activated, and transparent for the mouse.
        panel_ = new QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowTransparentForInput |
                                          Qt::WindowDoesNotAcceptFocus);
        panel_->setObjectName("outputHoverCard");
        panel_->setAttribute(Qt::WA_ShowWithoutActivating);
        panel_->setAttribute(Qt::WA_TransparentForMouseEvents);
        panel_->setStyleSheet(QString("#outputHoverCard { background: %1; border: 1px solid %2; border-radius: 6px; }")
                                  .arg(Theme::panel2().name(), Theme::border().name()));
        auto *column = new QVBoxLayout(panel_);
        column->setContentsMargins(8, 8, 8, 8);
        column->setSpacing(6);
        picture_ = new FrameView(panel_);
        picture_->setFixedSize(pictureWidth, pictureHeight);
        picture_->setBrightness(1.0f);
        column->addWidget(picture_);
        text_ = new PlainLabel(panel_);
        text_->setWordWrap(true);
        text_->setFixedWidth(pictureWidth);
        text_->setFont(Theme::systemFont(11));
        setForeground(text_, Theme::text());
        column->addWidget(text_);
    }
    fillCard();
    // adjustSize settles the layout, so that sizeHint includes the height of the newly wrapped
    // text.
    panel_->adjustSize();
    const QSize size = panel_->sizeHint();

    // Under the button, or above it when the screen ends below; kept 4 px inside the visible area.
    const QRect button(anchor->mapToGlobal(QPoint(0, 0)), anchor->size());
    QScreen *screen = anchor->window()->screen() ? anchor->window()->screen() : QGuiApplication::primaryScreen();
    const QRect visible = screen ? screen->availableGeometry() : button;
    // Example: a button whose bottom row is 100 puts the card's top at 107. If a 320 px card would
    // end past the visible bottom, it goes above instead, at button top − 6 − 320.
    int y = button.bottom() + 1 + 6;
    if (y + size.height() > visible.bottom() + 1)
        y = button.top() - 6 - size.height();
    // The card is left-aligned with the button, pulled left to keep 4 px free at the right, then
    // pushed right to keep 4 px at the left. Example: visible 0..1919, card 496 wide (480 + 2 × 8
    // margins), button at 1700 gives min(1920 − 496 − 4, 1700) = 1420.
    int x = std::min(visible.right() + 1 - size.width() - 4, button.left());
    x = std::max(x, visible.left() + 4);
    panel_->setGeometry(x, y, size.width(), size.height());
    panel_->show();
    panel_->raise();

    // Subscribed once per shown card. hide() cancels and clears the token, so reopening subscribes
    // to whichever output is shown then.
    if (!pictureToken_) {
        QPointer<OutputHoverPreview> self(this);
        pictureToken_ = aux->pictureChanged.add([self] {
            if (self && self->aux_ && self->panel_)
                self->fillCard();
        });
    }
    if (!clickFilter_) {
        // An application-wide filter sees every mouse press, wherever it lands. It stays installed
        // until hide() removes it.
        qApp->installEventFilter(this);
        clickFilter_ = true;
    }
    if (!resign_)
        resign_ = connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            if (state == Qt::ApplicationActive)
                return;
            pending_.stop();
            hide();
        });
}

void OutputHoverPreview::fillCard() {
    // With no output, the picture gets a null presenter and the text is emptied. hide() relies on
    // this to release the picture.
    picture_->setPresenter(aux_ ? aux_->frames() : nullptr);
    text_->setText(aux_ ? QString::fromStdString(detail(*aux_)) : QString());
}

void OutputHoverPreview::hide() {
    // Safe to call with nothing shown: it removes only what is installed, then returns before
    // touching any output.
    if (clickFilter_) {
        qApp->removeEventFilter(this);
        clickFilter_ = false;
    }
    if (resign_) {
        disconnect(resign_);
        resign_ = {};
    }
    if (pictureToken_) {
        pictureToken_->cancel();
        pictureToken_.reset();
    }
    if (panel_)
        panel_->hide();
    if (!aux_)
        return;
    // aux_ is cleared before fillCard(), so the card drops the presenter. The local copy keeps the
    // view model alive for the final setHovering(false).
    auto aux = std::exchange(aux_, nullptr);
    anchor_ = nullptr;
    // The card lets go of the picture, and an output that is off stops rendering it.
    fillCard();
    aux->setHovering(false);
}

// Watches every object in the application, so the watched argument is ignored.
bool OutputHoverPreview::eventFilter(QObject *, QEvent *event) {
    // Any click in the application closes the card; the click goes on to its target.
    if (event->type() == QEvent::MouseButtonPress)
        hide();
    return false;
}

} // namespace dorv
