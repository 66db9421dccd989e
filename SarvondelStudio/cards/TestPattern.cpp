/*
 * Paints one still test card into a PaintCanvas and returns its buffer, or null when no canvas can
 * be made. From the top down it paints seven colour bars over 62% of the height, then sixteen grey
 * steps over the next 12%, then a grid to the bottom. Over these go a border, a darkened circle
 * with an outline, a centre cross and two text lines. All sizes scale with s, the shorter side
 * over 1080.
 */
#include "SarvondelStudio/cards/TestPattern.h"

#include "DorvCore/util/Branding.h"
#include "SarvondelStudio/cards/LayerFonts.h"
#include "SarvondelStudio/cards/PaintCanvas.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace dorv::TestPattern {

PixelBufferRef render(int width, int height) {
    auto canvas = PaintCanvas::make(width, height);
    if (!canvas)
        return nullptr;
    const double W = width, H = height;
    // Example: 1920 x 1080 gives s = 1; 1280 x 720 gives s = 0.667, so the grid spacing becomes
    // 80.
    const double s = std::min(W, H) / 1080.0;
    QPainter p(&canvas->image);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    p.fillRect(QRectF(0, 0, W, H), PaintColor::black());

    const char *bars[] = {"#FFC0C0C0", "#FFC0C000", "#FF00C0C0", "#FF00C000", "#FFC000C0", "#FFC00000", "#FF0000C0"};
    for (int i = 0; i < 7; ++i)
        p.fillRect(QRectF(i * W / 7, 0, W / 7 + 1, 0.62 * H), colourOf(bars[i], PaintColor::black()));
    for (int k = 0; k < 16; ++k) {
        // k = 0 gives 0, k = 1 gives 17, k = 15 gives 255.
        int grey = int(std::lround(k / 15.0 * 255));
        p.fillRect(QRectF(k * W / 16, 0.62 * H, W / 16 + 1, 0.12 * H), QColor(grey, grey, grey));
    }

    QPainterPath grid;
    const double top = 0.74 * H;
    // The s > 0 test stops a loop whose step would otherwise be zero.
    for (double x = 0; x <= W && s > 0; x += 120 * s) {
        grid.moveTo(x, top);
        grid.lineTo(x, H);
    }
    for (double y = top; y <= H && s > 0; y += 120 * s) {
        grid.moveTo(0, y);
        grid.lineTo(W, y);
    }
    p.strokePath(grid, QPen(colourOf("#FF606060", PaintColor::white()), 2));

    const double b = std::max(8 * s, 2.0);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(PaintColor::white(), b));
    p.drawRect(QRectF(b, b, W - 2 * b, H - 2 * b));

    const double d = 560 * s;
    const double c = std::max(6 * s, 2.0);
    const QRectF circle((W - d) / 2, (H - d) / 2, d, d);
    p.setPen(Qt::NoPen);
    p.setBrush(colourOf("#A0000000", PaintColor::black()));
    p.drawEllipse(circle);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(PaintColor::white(), c));
    // The outline is inset by half its pen width, so its stroke lies inside the filled disc.
    p.drawEllipse(circle.adjusted(c / 2, c / 2, -c / 2, -c / 2));

    QPainterPath cross;
    cross.moveTo(W / 2, 0);
    cross.lineTo(W / 2, H);
    cross.moveTo(0, H / 2);
    cross.lineTo(W, H / 2);
    p.strokePath(cross, QPen(PaintColor::white(), 2));

    p.setPen(PaintColor::white());
    const double left = (W - d) / 2;
    const double firstTop = 0.5 * H - 100 * s;
    p.setFont(LayerFonts::font(std::nullopt, std::max(46 * s, 1.0), true));
    p.drawText(QRectF(left, firstTop, d, 70 * s), Qt::AlignHCenter | Qt::AlignTop,
               QString::fromUtf8(Branding::productName.data(), qsizetype(Branding::productName.size())));
    p.setFont(LayerFonts::font(std::nullopt, std::max(96 * s, 1.0), true));
    p.drawText(QRectF(left, firstTop + 64 * s, d, 130 * s), Qt::AlignHCenter | Qt::AlignTop,
               QString("%1 x %2").arg(width).arg(height));
    // Painting is ended before the canvas buffer is returned.
    p.end();
    return canvas->buffer;
}

} // namespace dorv::TestPattern
