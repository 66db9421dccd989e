/*
 * Draws the two still cards into a fresh canvas and computes the sweep bar and a slice's
 * descriptive name. render limits the requested size with cardSize, then calls drawIdentify when
 * the spec has a number and drawCard otherwise. Both draw with antialiasing off so rectangle fills
 * land on whole pixels; textAt switches it on only around each text.
 */
#include "SarvondelStudio/cards/ScreenTestCard.h"

#include "DorvCore/model/OutputSlice.h"
#include "DorvCore/util/TextTrim.h"
#include "SarvondelStudio/cards/LayerFonts.h"
#include "SarvondelStudio/cards/PaintCanvas.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace dorv {

namespace {

constexpr std::int64_t largestSide = 16384;
constexpr double largestArea = 33554432.0; // 2^25

// Slice outlines and names take these colours in order, starting again after the sixth slice; the
// identify colour equals the first.
const QColor sliceColours[6] = {QColor(18, 196, 248), QColor(255, 179, 0),   QColor(46, 204, 113),
                                QColor(229, 57, 53),  QColor(179, 136, 255), QColor(255, 110, 199)};
const QColor identifyColour(18, 196, 248);

QFont systemFont(double size, QFont::Weight weight) {
    QFont font = LayerFonts::font(std::nullopt, size, false);
    font.setWeight(weight);
    return font;
}

// Zero or negative sizes draw nothing, so callers can pass derived sizes unchecked.
void fill(QPainter &p, double x, double y, double w, double h, const QColor &colour) {
    if (w > 0 && h > 0)
        p.fillRect(QRectF(x, y, w, h), colour);
}

// Text with its top-left corner at (x, y).
void textAt(QPainter &p, const QString &text, const QFont &font, const QColor &colour, double x, double y) {
    const QSizeF size = TextDraw::measure(text, font);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    p.setFont(font);
    p.setPen(colour);
    p.drawText(QRectF(x, y, size.width() + 2, size.height()), Qt::AlignLeft | Qt::AlignTop, text);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setRenderHint(QPainter::TextAntialiasing, false);
}

void drawCard(QPainter &p, const TestCardSpec &spec, double W, double H) {
    fill(p, 0, 0, W, H, QColor(0, 0, 0));
    // Grid lines every 100 pixels from 100; multiples of 500 get a brighter 2-pixel line centred
    // on the position, e.g. x 499..500 for 500.
    for (std::int64_t x = 100; x < std::int64_t(W); x += 100) {
        if (x % 500 == 0)
            fill(p, double(x - 1), 0, 2, H, QColor(144, 144, 144));
        else
            fill(p, double(x), 0, 1, H, QColor(56, 56, 56));
    }
    for (std::int64_t y = 100; y < std::int64_t(H); y += 100) {
        if (y % 500 == 0)
            fill(p, 0, double(y - 1), W, 2, QColor(144, 144, 144));
        else
            fill(p, 0, double(y), W, 1, QColor(56, 56, 56));
    }
    const std::int64_t iw = std::int64_t(W), ih = std::int64_t(H);
    // Seven equal bars across about 60% of the width: for 1920×1080, m = 1152/7 = 164, left =
    // (1920 − 1148)/2 = 386, t = 135 and top = min(945, 669) = 669.
    const std::int64_t m = std::max<std::int64_t>(std::int64_t(std::floor(0.6 * W)), 7) / 7;
    const std::int64_t t = ih < 32 ? 4 : ih / 8;
    const std::int64_t top = std::min(ih - t, std::int64_t(std::floor(0.62 * H)));
    const std::int64_t left = (iw - 7 * m) / 2;
    const QColor bars[7] = {QColor(255, 255, 255), QColor(255, 255, 0), QColor(0, 255, 255), QColor(0, 255, 0),
                            QColor(255, 0, 255),   QColor(255, 0, 0),   QColor(0, 0, 255)};
    for (int i = 0; i < 7; ++i)
        fill(p, double(left + i * m), double(top), double(m), double(t), bars[i]);

    if (spec.plan) {
        const QFont nameFont = systemFont(std::clamp(H / 45, 12.0, 48.0), QFont::DemiBold);
        for (std::size_t i = 0; i < spec.plan->draws.size(); ++i) {
            const SliceDraw &d = spec.plan->draws[i];
            const QColor c = sliceColours[i % 6];
            const double x0 = double(d.x0), y0 = double(d.y0);
            const double w = std::max<double>(double(d.x1 - d.x0), 1);
            double h = double(d.y1 - d.y0);
            double a;
            // A slice with no height still gets a 1-pixel line; the outline is 2 pixels thick only
            // when both sides exceed 7, else 1.
            if (h < 1) {
                h = 1;
                a = 1;
            } else {
                a = (w > 7 && h > 7) ? 2 : 1;
            }
            fill(p, x0, y0, w, a, c);
            // Bottom and right edges start no earlier than the top and left ones and are no
            // thicker than the slice, so a thin slice never draws outside its own rectangle.
            fill(p, x0, std::max(y0, y0 + h - a), w, std::min(h, a), c);
            fill(p, x0, y0, std::min(w, a), h, c);
            fill(p, std::max(x0, x0 + w - a), y0, std::min(w, a), h, c);
            if (i < spec.sliceNames.size()) {
                const QString name = QString::fromStdString(spec.sliceNames[i]);
                const QSizeF size = TextDraw::measure(name, nameFont);
                // The name sits 6 pixels inside the slice's top-left corner, pulled back so its
                // box stays at least 2 pixels inside the card; a name wider than the card starts
                // at 2.
                const double x = std::min(std::max(W - size.width() - 2, 2.0), std::max(x0 + 6, 2.0));
                const double y = std::min(std::max(H - size.height() - 2, 2.0), std::max(y0 + 6, 2.0));
                fill(p, x - 3, y - 1, size.width() + 6, size.height() + 2, QColor(0, 0, 0, 176));
                textAt(p, name, nameFont, c, x, y);
            }
        }
    }

    const QColor white(255, 255, 255);
    fill(p, 0, 0, W, 1, white);
    fill(p, 0, H - 1, W, 1, white);
    fill(p, 0, 0, 1, H, white);
    fill(p, W - 1, 0, 1, H, white);
    // Corner marks are k long and 4 thick: 8 below a 96-pixel shorter side, else a twelfth of it,
    // e.g. 90 for 1080.
    const double k = std::min(W, H) < 96 ? 8 : double(std::min(iw, ih) / 12);
    fill(p, 0, 0, k, 4, white);
    fill(p, 0, 0, 4, k, white);
    fill(p, W - k, 0, k, 4, white);
    fill(p, W - 4, 0, 4, k, white);
    fill(p, 0, H - 4, k, 4, white);
    fill(p, 0, H - k, 4, k, white);
    fill(p, W - k, H - 4, k, 4, white);
    fill(p, W - 4, H - k, 4, k, white);

    // Caption size follows the height within 14..200 points (67.5 for 1080); it is centred
    // horizontally around 30% down, never above y = 2, on a translucent box padded by s/3 sideways
    // and s/6 vertically.
    const double s = std::clamp(0.0625 * H, 14.0, 200.0);
    const QFont captionFont = systemFont(s, QFont::Bold);
    const QString caption = QString::fromStdString(spec.label);
    const QSizeF size = TextDraw::measure(caption, captionFont);
    const double x = (W - size.width()) / 2, y = std::max(0.3 * H - size.height() / 2, 2.0);
    fill(p, x - s / 3, y - s / 6, size.width() + 2 * s / 3, size.height() + s / 3, QColor(0, 0, 0, 192));
    textAt(p, caption, captionFont, white, x, y);
}

void drawIdentify(QPainter &p, const TestCardSpec &spec, double W, double H) {
    fill(p, 0, 0, W, H, QColor(11, 15, 30));
    const std::int64_t shorter = std::min(std::int64_t(W), std::int64_t(H));
    // Border width is 2 below a 120-pixel shorter side, else a sixtieth of it (18 for 1080).
    const double b = shorter < 120 ? 2 : double(shorter / 60);
    fill(p, 0, 0, W, std::min(H, b), identifyColour);
    fill(p, 0, std::max(H - b, 0.0), W, std::min(H, b), identifyColour);
    fill(p, 0, 0, std::min(W, b), H, identifyColour);
    fill(p, std::max(W - b, 0.0), 0, std::min(W, b), H, identifyColour);
    const QFont numberFont = systemFont(std::max(0.55 * H, 10.0), QFont::Bold);
    // render calls this only when spec.number is present, so the dereference has a value.
    const QString number = QString::number(*spec.number);
    const QSizeF numberSize = TextDraw::measure(number, numberFont);
    // The number is centred and raised by 6% of the height; the name below goes 80% down, or
    // higher when it would cross the bottom border.
    textAt(p, number, numberFont, QColor(255, 255, 255), (W - numberSize.width()) / 2,
           (H - numberSize.height()) / 2 - 0.06 * H);
    const QFont nameFont = systemFont(std::clamp(H / 18, 10.0, 120.0), QFont::DemiBold);
    const QString name = QString::fromStdString(spec.label);
    const QSizeF nameSize = TextDraw::measure(name, nameFont);
    textAt(p, name, nameFont, identifyColour, (W - nameSize.width()) / 2,
           std::min(0.8 * H, H - nameSize.height() - 2 * b));
}

} // namespace

ScreenTestCard::Size ScreenTestCard::cardSize(std::int64_t width, std::int64_t height) {
    // Example: 20000×20000 clamps to 16384×16384, whose area is 8 × 2^25, so f = √(1/8) ≈ 0.354
    // and both sides become 5792; 1×1 becomes 2×2.
    std::int64_t w = std::clamp<std::int64_t>(width, 2, largestSide);
    std::int64_t h = std::clamp<std::int64_t>(height, 2, largestSide);
    const double area = double(w) * double(h);
    if (area > largestArea) {
        const double f = std::sqrt(largestArea / area);
        w = std::max<std::int64_t>(std::int64_t(double(w) * f), 2);
        h = std::max<std::int64_t>(std::int64_t(double(h) * f), 2);
    }
    return {w, h};
}

std::shared_ptr<const ScreenTestCard> ScreenTestCard::render(const TestCardSpec &spec) {
    const Size size = cardSize(spec.width, spec.height);
    auto canvas = PaintCanvas::make(int(size.width), int(size.height));
    if (!canvas)
        return nullptr;
    {
        // The painter lives in its own block so painting ends before the buffer is handed to the
        // card.
        QPainter p(&canvas->image);
        p.setRenderHint(QPainter::Antialiasing, false);
        if (spec.number)
            drawIdentify(p, spec, double(size.width), double(size.height));
        else
            drawCard(p, spec, double(size.width), double(size.height));
    }
    auto card = std::make_shared<ScreenTestCard>();
    card->width = size.width;
    card->height = size.height;
    card->buffer = canvas->buffer;
    card->isIdentify = spec.number.has_value();
    return card;
}

ScreenTestCard::Bar ScreenTestCard::sweep(std::int64_t width, double seconds) {
    if (width <= 0 || !std::isfinite(seconds))
        return {0, 0};
    // The bar's position is the fractional part of seconds/2 times the width: at 3 seconds on a
    // 1920-wide card it is at 960, 8 pixels wide (1920/240); floor keeps negative times in range
    // too.
    const double pass = seconds / 2;
    const double fraction = pass - std::floor(pass);
    const std::int64_t x = std::clamp<std::int64_t>(std::int64_t(fraction * double(width)), 0, width - 1);
    return {x, width < 480 ? 2 : width / 240};
}

std::string ScreenTestCard::sliceName(const OutputSlice &slice, std::int64_t number, std::int64_t outX,
                                      std::int64_t outY) {
    // A missing or all-whitespace name falls back to "Fatia" and the slice's number.
    std::string name = slice.name ? std::string(TextTrim::whitespace(*slice.name)) : std::string();
    if (name.empty())
        name = "Fatia " + std::to_string(number);
    name += " · E " + std::to_string(slice.inX) + "," + std::to_string(slice.inY) + " " + std::to_string(slice.inW) +
            "×" + std::to_string(slice.inH);
    name += " → S " + std::to_string(outX) + "," + std::to_string(outY);
    // The rotation is snapped first and shown only when the snapped angle is not 0.
    if (const std::int64_t angle = SliceMath::snapRotation(slice.rotation); angle != 0)
        name += " · " + std::to_string(angle) + "°";
    if (slice.flipH)
        name += " · espelho H";
    if (slice.flipV)
        name += " · espelho V";
    return name;
}

} // namespace dorv
