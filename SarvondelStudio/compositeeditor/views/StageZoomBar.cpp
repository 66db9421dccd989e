/*
 * Lays out small buttons around a fixed-pitch percent label and sends each button to the
 * StageViewport being followed. setViewport subscribes to the viewport's observed signal through
 * token_. Each notification, and each change of viewport, runs sync, which refreshes the label and
 * which buttons are enabled. The token is cancelled before switching viewports and in the
 * destructor.
 */
#include "SarvondelStudio/compositeeditor/views/StageZoomBar.h"

#include "SarvondelStudio/foundation/widgets/DVButton.h"
#include "SarvondelStudio/foundation/widgets/PlainLabel.h"
#include "SarvondelStudio/foundation/widgets/Theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>

#include <algorithm>

namespace dorv {

StageZoomBar::StageZoomBar(QWidget *parent) : QWidget(parent) {
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    auto small = [this](const QString &text) {
        auto *button = new DVButton(text, this);
        dvSmallButton(button, 20);
        return button;
    };
    out_ = small(QStringLiteral("\u2212"));
    percent_ = new PlainLabel(this);
    // Fixed-pitch digits plus a minimum width keep the label from changing width as the percentage
    // changes.
    QFont digits = Theme::systemFont(12);
    digits.setStyleHint(QFont::Monospace);
    digits.setFixedPitch(true);
    percent_->setFont(digits);
    percent_->setMinimumWidth(44);
    percent_->setAlignment(Qt::AlignCenter);
    in_ = small(QStringLiteral("+"));
    fit_ = small(QStringLiteral("Encaixar"));
    fit_->setToolTip(QStringLiteral("O espaço inteiro no palco"));
    one_ = small(QStringLiteral("Pixel a pixel"));
    one_->setToolTip(QStringLiteral("100%: um pixel do espaço por ponto da tela"));
    for (QWidget *w : {static_cast<QWidget *>(out_), static_cast<QWidget *>(percent_), static_cast<QWidget *>(in_),
                       static_cast<QWidget *>(fit_), static_cast<QWidget *>(one_)})
        row->addWidget(w, 0, Qt::AlignVCenter);
    setToolTip(QStringLiteral("Roda do mouse: zoom onde está o ponteiro (no trackpad: pinça; dois dedos movem a "
                              "vista) · Espaço + arrastar ou botão do meio: mover a vista"));

    // 0.8 and 1.25 are reciprocals, so one zoom out exactly undoes one zoom in.
    connect(out_, &QPushButton::clicked, this, [this] {
        if (viewport_)
            viewport_->zoomBy(0.8);
    });
    connect(in_, &QPushButton::clicked, this, [this] {
        if (viewport_)
            viewport_->zoomBy(1.25);
    });
    connect(fit_, &QPushButton::clicked, this, [this] {
        if (viewport_)
            viewport_->set(1, 0, 0);
    });
    connect(one_, &QPushButton::clicked, this, [this] {
        // The factor is the reciprocal of fitScale() × zoom(). For example, 0.5 × 1.6 = 0.8 gives
        // zoomBy(1.25). The 1e-9 floor keeps a zero product from dividing by zero.
        if (viewport_)
            viewport_->zoomBy(1 / std::max(viewport_->fitScale() * viewport_->zoom(), 1e-9));
    });
    sync();
}

StageZoomBar::~StageZoomBar() {
    token_.cancel();
}

void StageZoomBar::setViewport(std::shared_ptr<StageViewport> viewport) {
    // Passing the viewport already followed keeps the current subscription instead of cancelling
    // and re-adding it.
    if (viewport == viewport_)
        return;
    // The old subscription is cancelled first, so the previous viewport no longer calls sync on
    // this bar.
    token_.cancel();
    viewport_ = std::move(viewport);
    if (viewport_) {
        // The callback checks a QPointer, so a notification that arrives after the bar is
        // destroyed does nothing.
        QPointer<StageZoomBar> self(this);
        token_ = viewport_->observed.add([self] {
            if (self)
                self->sync();
        });
    }
    sync();
}

void StageZoomBar::sync() {
    bool have = viewport_ != nullptr;
    percent_->setText(have ? QString::number(viewport_->percent()) + QStringLiteral("%") : QString());
    out_->setEnabled(have);
    in_->setEnabled(have);
    one_->setEnabled(have);
    // Fit is off when there is no viewport or the view is already fitted. The && stops isFitted()
    // from being called on a null viewport.
    fit_->setEnabled(have && !viewport_->isFitted());
}

} // namespace dorv
