/*
 * Paints a text or timer layer into frame_. invalidate merges repeated requests through queued and
 * runs render on the main thread. render reads a snapshot of the layer and picks the text and
 * colours. It lays the text out at a 100-point font, then scales and places the whole plate to fit
 * the picture. The timer's changed signal calls invalidate. contentKey lets render skip repainting
 * when nothing it paints has changed.
 */
#include "SarvondelStudio/cards/TextLayerPainter.h"

#include "DorvCore/model/CompositeLayer.h"
#include "SarvondelStudio/cards/LayerFonts.h"
#include "SarvondelStudio/cards/PaintCanvas.h"
#include "SarvondelStudio/cards/TimerViewModel.h"
#include "SarvondelStudio/foundation/MainThread.h"
#include "SarvondelStudio/render/FrameSlot.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace dorv::cards {

namespace {

// Layout happens at this size, then the plate is scaled into the picture.
constexpr double layoutPoints = 100;
constexpr double sideMargin = 34;
constexpr double topMargin = 8;
// The plate is the text's height plus this: the top margin and room below the text box.
constexpr double plateExtraHeight = 18;
constexpr double plateRadius = 14;
constexpr int largestSide = 16384;

const char *flag(bool value) {
    return value ? "true" : "false";
}

} // namespace

std::shared_ptr<TextLayerPainter> TextLayerPainter::make(std::shared_ptr<CompositeLayer> def,
                                                         std::shared_ptr<TimerViewModel> timer) {
    std::shared_ptr<TextLayerPainter> painter(new TextLayerPainter(std::move(def), std::move(timer)));
    if (painter->timer_) {
        std::weak_ptr<TextLayerPainter> weak = painter;
        // The weak capture keeps the subscription from keeping the painter alive.
        painter->timerToken_ = painter->timer_->changed.add([weak] {
            if (auto painter = weak.lock())
                painter->invalidate();
        });
    }
    painter->invalidate();
    return painter;
}

TextLayerPainter::TextLayerPainter(std::shared_ptr<CompositeLayer> def, std::shared_ptr<TimerViewModel> timer)
    : frame_(std::make_shared<FrameSlot>()), def_(std::move(def)), timer_(std::move(timer)) {}

TextLayerPainter::~TextLayerPainter() {
    timerToken_.cancel();
}

void TextLayerPainter::dispose() {
    timerToken_.cancel();
}

void TextLayerPainter::invalidate() {
    bool idle = false;
    // Only the call that flips queued from false to true schedules a render; other calls return
    // until render clears it. Because render clears it first, a change during a render schedules
    // one more.
    if (!queued.compare_exchange_strong(idle, true))
        return;
    if (isMainThread()) {
        render();
        return;
    }
    postWhileAlive(weak_from_this(), [](TextLayerPainter &painter) { painter.render(); });
}

// Example: NaN or infinity gives 8, 7.4 gives 8, 100.5 gives 101, 20000 gives 16384.
int TextLayerPainter::pictureSide(double side) {
    if (!std::isfinite(side))
        return 8;
    double rounded = std::round(side);
    return int(std::clamp(rounded, 8.0, double(largestSide)));
}

std::string TextLayerPainter::contentKey(const LayerData &data, int width, int height, const std::string &text,
                                         bool blinkPhase, bool isOver) {
    // Holds everything that affects the painted pixels, for example
    // 1920x1080|12:00|false|false|... followed by the style fields.
    return std::to_string(width) + "x" + std::to_string(height) + "|" + text + "|" + flag(blinkPhase) + "|" +
           flag(isOver) + "|" + data.fontFamily + "|" + data.color + "|" + flag(data.showBackground) + "|" +
           data.backgroundColor + "|" + data.textAlign + "|" + flag(data.bold);
}

void TextLayerPainter::render() {
    queued = false;
    if (!def_)
        return;
    const LayerData data = def_->snapshot();
    const int w = pictureSide(data.width);
    const int h = pictureSide(data.height);
    std::string text;
    bool blinkPhase = false, isOver = false;
    if (data.kind == LayerSourceKind::timer) {
        // A timer layer with no timer shows 00:00, never blinks and is never over.
        text = timer_ ? timer_->displayText() : "00:00";
        if (timer_) {
            blinkPhase = timer_->blinkPhase();
            isOver = timer_->isOver();
        }
    } else {
        // An empty source is painted as a single space.
        text = data.source.empty() ? " " : data.source;
    }
    const std::string key = contentKey(data, w, h, text, blinkPhase, isOver);
    if (key == lastKey_)
        return;

    const QFont font = LayerFonts::font(data.fontFamily, layoutPoints, data.bold);
    const QString shown = QString::fromStdString(text);
    const QSizeF measured = TextDraw::measure(shown, font);
    const double tw = measured.width(), th = measured.height();
    const double plateW = tw + 2 * sideMargin, plateH = th + plateExtraHeight;
    // The largest scale at which the plate fits both sides. Example: a 200 x 120 text gives a 268
    // x 138 plate. In 536 x 100 that is k = min(0.725, 2) = 0.725, and centring sets dx = (536 -
    // 194.2) / 2 ≈ 171.
    const double k = std::min(h / plateH, w / plateW);
    double dx = (w - plateW * k) / 2;
    Qt::Alignment align = Qt::AlignHCenter;
    if (data.textAlign == "Left") {
        dx = 0;
        align = Qt::AlignLeft;
    } else if (data.textAlign == "Right") {
        dx = w - plateW * k;
        align = Qt::AlignRight;
    }
    const double dy = (h - plateH * k) / 2;
    // Once the timer is over, the text is orange-red whatever colour the layer sets.
    const QColor textColour = isOver ? QColor(255, 69, 0) : colourOf(data.color, PaintColor::white());
    QColor plate = PaintColor::clear();
    // The blink colour takes precedence over the layer's own background.
    if (blinkPhase)
        plate = colourOf("#CCB71C1C", PaintColor::black());
    else if (data.showBackground)
        plate = colourOf(data.backgroundColor, PaintColor::clear());

    auto canvas = PaintCanvas::make(w, h);
    if (!canvas)
        return; // the key stays unset, so the next request tries again
    {
        QPainter p(&canvas->image);
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setRenderHint(QPainter::TextAntialiasing, true);
        p.translate(dx, dy);
        p.scale(k, k);
        // A fully transparent plate is not painted.
        if (plate.alpha() > 0) {
            QPainterPath rounded;
            rounded.addRoundedRect(QRectF(0, 0, plateW, plateH), plateRadius, plateRadius);
            p.fillPath(rounded, plate);
        }
        p.setFont(font);
        p.setPen(textColour);
        // The text sits inside the margins, in a box one layout point larger than its measured
        // size each way.
        p.drawText(QRectF(sideMargin, topMargin, tw + 1, th + 1), align | Qt::AlignTop, shown);
    }
    frame_->write(canvas->buffer, true);
    // The key is stored only after the frame is written.
    lastKey_ = key;
}

} // namespace dorv::cards
