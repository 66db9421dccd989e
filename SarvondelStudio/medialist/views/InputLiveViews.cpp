/*
 * Provides an input's picture box, a level meter that polls its own value, and the test for
 * whether an input gets an audio meter. ThumbnailBox repaints on four model signals and chooses
 * its picture while painting. LiveVuMeter registers a poll on the shared UiClock when constructed
 * and removes it when destroyed, so the callback does not outlive the meter. showsAudioMeter scans
 * a snapshot of the runtime's layers.
 */
#include "SarvondelStudio/medialist/views/InputLiveViews.h"

#include "DorvCore/model/CompositeLayer.h"
#include "SarvondelStudio/foundation/Watch.h"
#include "SarvondelStudio/foundation/widgets/Theme.h"
#include "SarvondelStudio/medialist/MediaItemViewModel.h"
#include "SarvondelStudio/render/CompositeRenderer.h"
#include "SarvondelStudio/render/LayerRuntime.h"
#include "SarvondelStudio/render/LayerSourceProviders.h"

#include <QPainter>
#include <QPainterPath>

namespace dorv {

// MARK: ThumbnailBox

ThumbnailBox::ThumbnailBox(std::shared_ptr<MediaItemViewModel> item, int width, int height, QWidget *parent)
    : QWidget(parent), item_(std::move(item)) {
    setFixedSize(width, height);
    for (Signal<> *signal :
         {&item_->liveThumbnailChanged, &item_->thumbnailChanged, &item_->kindTextChanged, &item_->isProbingChanged})
        watch(this, *signal, [this] { update(); });
}

void ThumbnailBox::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect()), 3, 3);
    // Every drawing step after the clip is cut to the rounded corners.
    painter.setClipPath(clip);
    painter.fillRect(rect(), Theme::tileBack());
    // The live picture is preferred; the stored thumbnail is used when the live one is null.
    const QImage &picture = item_->liveThumbnail().isNull() ? item_->thumbnail() : item_->liveThumbnail();
    if (!picture.isNull()) {
        // Cover the box: scale by the larger factor and cut what overflows, centred.
        double scale = std::max(double(width()) / picture.width(), double(height()) / picture.height());
        QSizeF drawn(picture.width() * scale, picture.height() * scale);
        QRectF target((width() - drawn.width()) / 2, (height() - drawn.height()) / 2, drawn.width(), drawn.height());
        painter.drawImage(target, picture);
    } else {
        painter.setPen(Theme::accent());
        painter.setFont(Theme::systemFont(11, QFont::Bold));
        painter.drawText(rect(), Qt::AlignCenter, QString::fromStdString(item_->kindText()));
    }
    // The probing mark is drawn over whatever is beneath it, whether picture or kind text.
    if (item_->isProbing()) {
        painter.setPen(Theme::text());
        painter.setFont(font());
        painter.drawText(rect(), Qt::AlignCenter, QString::fromUtf8("…"));
    }
}

// MARK: LiveVuMeter

LiveVuMeter::LiveVuMeter(std::function<float()> level, bool vertical, QWidget *parent)
    : VuMeterView(vertical, parent), level_(std::move(level)) {
    // The track covers the whole meter, so nothing beneath needs repainting with it.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // The first value is read at construction so the first paint shows a real level; an empty
    // function gives 0.
    setLevel(level_ ? level_() : 0.0f);
    // The token is kept so the destructor can remove this callback from the shared clock.
    tick_ = UiClock::shared().add(1, [this] { poll(); });
}

LiveVuMeter::~LiveVuMeter() {
    UiClock::shared().remove(tick_);
}

void LiveVuMeter::poll() {
    // An empty level function reads as silence.
    setLevel(level_ ? level_() : 0.0f);
}

void LiveVuMeter::paintEvent(QPaintEvent *event) {
    // The counter lets paints() report how often the meter has actually redrawn.
    ++paints_;
    VuMeterView::paintEvent(event);
}

// MARK: showsAudioMeter

bool showsAudioMeter(const MediaItemViewModel &item) {
    const auto &runtime = item.runtime();
    // An input with no runtime has no layers to carry sound.
    if (!runtime)
        return false;
    for (const auto &layer : runtime->snapshot()) {
        // A layer carries sound through its own audio, or else through an NDI receiver that has an
        // audio feed.
        bool carries = layer->audio() != nullptr;
        if (!carries) {
            auto receiver = layer->ndi();
            carries = receiver && receiver->audio() != nullptr;
        }
        // Carrying sound is not enough: the layer must also be marked as the audio source. The
        // first such layer ends the search.
        if (carries && layer->definition->get(&LayerData::isAudioSource))
            return true;
    }
    return false;
}

} // namespace dorv
