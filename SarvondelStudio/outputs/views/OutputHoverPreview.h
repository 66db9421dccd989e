#pragma once
// The live preview of an aux output under its toolbar button: resting the pointer on the button for
// 0.4 s opens a small floating card with the output's picture and a line saying what an aux output is.
// While the card is open the output renders its picture even when it is off. The card closes when the
// pointer leaves the button, on any click in the application, or when the application goes to the
// background; it never takes a click or the focus. Main thread only.
#include "SarvondelStudio/foundation/Signal.h"

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <memory>
#include <optional>
#include <string>

class QLabel;

namespace dorv {

class AuxOutputViewModel;
class FrameView;

class OutputHoverPreview : public QObject {
public:
    // The one instance, created on first use and kept for the life of the application.
    static OutputHoverPreview &shared();

    // Makes `button` open the card of `aux` when the pointer rests on it; leaving the button, or the
    // button going away, closes it.
    static void attach(QWidget *button, const std::shared_ptr<AuxOutputViewModel> &aux);
    // The card's text: the output's title and what an aux output does.
    static std::string detail(const AuxOutputViewModel &aux);

    // The pointer entered an aux button: the card opens after 0.4 s unless something cancels it.
    void enter(const std::shared_ptr<AuxOutputViewModel> &aux, QWidget *anchor);
    // The pointer left an aux button: a pending card is cancelled; this output's card closes at once.
    void leave(const AuxOutputViewModel *aux);
    void hide();

    // For tests: the card window, the output shown (null when none) and whether a show is pending.
    QWidget *card() const { return panel_; }
    const std::shared_ptr<AuxOutputViewModel> &shownAux() const { return aux_; }
    bool pending() const { return pending_.isActive(); }

    static constexpr int delayMs = 400;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    OutputHoverPreview();
    void show(const std::shared_ptr<AuxOutputViewModel> &aux, QWidget *anchor);
    void fillCard();

    QWidget *panel_ = nullptr; // created on the first show, then reused
    FrameView *picture_ = nullptr;
    QLabel *text_ = nullptr;
    std::shared_ptr<AuxOutputViewModel> aux_;
    QPointer<QWidget> anchor_;
    std::optional<SignalToken> pictureToken_;
    QTimer pending_;
    std::weak_ptr<AuxOutputViewModel> pendingAux_;
    QPointer<QWidget> pendingAnchor_;
    bool clickFilter_ = false;
    QMetaObject::Connection resign_;
};

} // namespace dorv
