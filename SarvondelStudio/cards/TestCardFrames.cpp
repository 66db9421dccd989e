/*
 * Turns a TestCard into animated frames. Still::draw paints everything that does not move, plus
 * one bitmap per time-code character, on a thread-pool worker. The result is installed under
 * lock_, and advance does nothing until that has happened. Each advance takes a pool buffer and
 * fills it in one of two ways. A buffer that drawn_ remembers (keyed by its memory address) gets
 * back from the still only the rectangles the last sweeps covered. Any other buffer gets the whole
 * still. Glyphs, cadence boxes and the sweeps are then written straight into the pixels, and the
 * buffer goes to slot_.
 */
#include "SarvondelStudio/cards/TestCardFrames.h"

#include "SarvondelStudio/cards/LayerFonts.h"
#include "SarvondelStudio/cards/PaintCanvas.h"
#include "SarvondelStudio/render/FrameSlot.h"
#include "SarvondelStudio/render/PixelBufferPool.h"
#include "SarvondelStudio/render/ProgramClock.h"

#include <QDateTime>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QThreadPool>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>

namespace dorv::cards {

namespace {

// More remembered buffers than this empty the memory of drawn rectangles.
constexpr std::size_t drawnMemory = 16;
// The only characters that get glyphs; advance skips any other time-code character without moving
// its cursor.
constexpr const char *glyphCharacters = "0123456789:";

// Unpacks a 0xAARRGGBB word: 0x80FF0000 gives red 255, green 0, blue 0, alpha 128.
QColor argb(std::uint32_t word) {
    return QColor((word >> 16) & 0xFF, (word >> 8) & 0xFF, word & 0xFF, (word >> 24) & 0xFF);
}

QRectF rectOf(const PixelRect &r) {
    return QRectF(double(r.x), double(r.y), double(r.w), double(r.h));
}

QRectF grown(const PixelRect &r, double by) {
    return rectOf(r).adjusted(-by, -by, by, by);
}

// std::round rounds halves away from zero: 2.5 gives 3, -2.5 gives -3.
int roundHalfAway(double value) {
    return int(std::round(value));
}

QString text(std::string_view utf8) {
    return QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
}

// `r` clipped to the picture; empty when they do not meet.
PixelRect clipped(const PixelRect &r, std::int64_t width, std::int64_t height) {
    // Example: r {-10, 5, 30, 20} in a 100 x 100 picture gives x0 0, y0 5, x1 20, y1 25, so {0, 5,
    // 20, 20}.
    std::int64_t x0 = std::max<std::int64_t>(r.x, 0), y0 = std::max<std::int64_t>(r.y, 0);
    std::int64_t x1 = std::min(r.x + r.w, width), y1 = std::min(r.y + r.h, height);
    if (x1 <= x0 || y1 <= y0)
        return PixelRect{0, 0, 0, 0};
    return PixelRect{x0, y0, x1 - x0, y1 - y0};
}

// `count` pixels of one colour from `at`, sixteen at a time: a wide sweep row is written by block moves
// rather than one pixel per store.
void fillPixels(std::uint32_t *at, std::int64_t count, std::uint32_t colour) {
    std::uint32_t block[16];
    std::fill(std::begin(block), std::end(block), colour);
    std::int64_t i = 0;
    // Example: count 35 takes two 16-pixel block copies and three single stores; a count of zero
    // or less writes nothing.
    for (; i + 16 <= count; i += 16)
        std::memcpy(at + i, block, sizeof block);
    for (; i < count; ++i)
        at[i] = colour;
}

// `count` pixels copied from `from`, in blocks of a fixed size: the many short rows of a vertical sweep
// cost no library call each.
void copyPixels(std::uint8_t *to, const std::uint8_t *from, std::int64_t count) {
    // Example: count 23 takes one 64-byte copy (16 pixels), one 16-byte copy (4 pixels) and three
    // 4-byte copies.
    std::int64_t i = 0;
    for (; i + 16 <= count; i += 16)
        std::memcpy(to + 4 * i, from + 4 * i, 64);
    for (; i + 4 <= count; i += 4)
        std::memcpy(to + 4 * i, from + 4 * i, 16);
    for (; i < count; ++i)
        std::memcpy(to + 4 * i, from + 4 * i, 4);
}

// Whole 32-bit pixels of one colour; no blending.
void fill(PixelBuffer &buffer, const PixelRect &area, std::uint32_t colour, std::int64_t width, std::int64_t height) {
    // Clipping first means an area wholly outside the picture writes nothing; width and height
    // must be the buffer's own.
    PixelRect r = clipped(area, width, height);
    for (std::int64_t y = r.y; y < r.y + r.h; ++y) {
        auto *row = reinterpret_cast<std::uint32_t *>(buffer.baseAddress() + std::size_t(y) * buffer.bytesPerRow());
        fillPixels(row + r.x, r.w, colour);
    }
}

} // namespace

// One painted card for one frame rate. It is shared read-only between the worker that made it and
// every later advance.
struct TestCardFrames::Still {
    PixelBufferRef pixels;
    // The rate the titles were painted for; advance rebuilds when the program rate differs from it
    // by more than 0.001.
    double fps = 0;
    std::map<char, Glyph> glyphs;

    static std::shared_ptr<const Still> draw(const TestCard &card, double fps);
};

namespace {

void paintTitle(QPainter &p, const TestCard &card, std::int64_t k, double fps) {
    const PixelRect r = card.title(k);
    p.fillRect(grown(r, 1), argb(TestCard::plateBorder));
    p.fillRect(rectOf(r), argb(TestCard::plate));
    const auto lines = card.titleLines(k, fps);
    const double rw = double(r.w), rh = double(r.h);
    // Three font sizes, each bounded by the plate's height and width. For a 440 x 100 plate:
    // min(20, 20) = 20, min(30, 24.4) = 24.4, min(25.9, 18) = 18.
    const QFont fonts[3] = {LayerFonts::font(std::nullopt, std::max(1.0, std::min(0.2 * rh, rw / 22)), true),
                            LayerFonts::font(std::nullopt, std::max(1.0, std::min(0.3 * rh, rw / 18)), true),
                            LayerFonts::font(std::nullopt, std::max(1.0, std::min(rw / 17, 0.18 * rh)), false)};
    // At most three title lines are drawn; any further ones are ignored.
    const std::size_t count = std::min<std::size_t>(lines.size(), 3);
    double heights[3] = {0, 0, 0}, total = 0;
    for (std::size_t i = 0; i < count; ++i) {
        heights[i] = TextDraw::measure(text(lines[i]), fonts[i]).height();
        total += heights[i];
    }
    // Centres the stacked lines vertically; when they are taller than the plate, the first line
    // starts above it.
    double top = double(r.y) + (rh - total) / 2;
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    for (std::size_t i = 0; i < count; ++i) {
        p.setFont(fonts[i]);
        p.setPen(i == 1 ? QColor(255, 255, 255) : QColor(200, 200, 200));
        p.drawText(QRectF(double(r.x), top, rw, heights[i]), Qt::AlignHCenter | Qt::AlignTop, text(lines[i]));
        top += heights[i];
    }
    // Antialiasing is switched back off because paintStill fills the rest of each block with hard
    // pixel edges.
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setRenderHint(QPainter::TextAntialiasing, false);
}

void paintLabels(QPainter &p, const TestCard &card, double s) {
    const double W = double(card.width), H = double(card.height);
    const QFont small = LayerFonts::font(std::nullopt, std::max(22 * s, 12.0), false);
    const QFont large = LayerFonts::font(std::nullopt, std::max(34 * s, 14.0), true);
    auto place = [&](const QString &label, const QFont &font, double x, double y) {
        QSizeF size = TextDraw::measure(label, font);
        p.setFont(font);
        p.drawText(QRectF(x, y, size.width() + 2, size.height()), Qt::AlignLeft | Qt::AlignTop, label);
    };
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    p.setPen(QColor(176, 176, 176));
    // Numbers every 500 pixels along the top and down the left side: a width of 1920 gives labels
    // 500, 1000 and 1500.
    if (card.width > 500)
        for (std::int64_t m = 500; m < card.width; m += 500)
            place(QString::number(m), small, double(m) + 6, 6 * s + 8);
    if (card.height > 500)
        for (std::int64_t m = 500; m < card.height; m += 500)
            place(QString::number(m), small, 6 * s + 10, double(m) + 4);

    // Inset of the left and right edge labels from the picture's sides.
    const double e = 8 * s + 12;
    struct Edge {
        std::string_view label;
        int where; // 0 top, 1 bottom, 2 left, 3 right
    };
    for (const Edge &edge : {Edge{TestCard::topLabel, 0}, Edge{TestCard::bottomLabel, 1}, Edge{TestCard::leftLabel, 2},
                             Edge{TestCard::rightLabel, 3}}) {
        const QString label = text(edge.label);
        const QSizeF size = TextDraw::measure(label, large);
        const double w = size.width(), h = size.height();
        double x = 0, y = 0;
        switch (edge.where) {
        case 0:
            x = (W - w) / 2, y = 0.04 * H;
            break;
        case 1:
            x = (W - w) / 2, y = 0.96 * H - h;
            break;
        case 2:
            x = e, y = 0.65 * H;
            break;
        default:
            x = W - e - w, y = 0.65 * H;
            break;
        }
        // Plates are filled with antialiasing off, on coordinates rounded to whole pixels, so
        // their edges are sharp. They reach 0.2 of the text height past the text on each side.
        // Only the label itself is antialiased.
        p.setRenderHint(QPainter::Antialiasing, false);
        p.setRenderHint(QPainter::TextAntialiasing, false);
        const QRectF plate(roundHalfAway(x - 0.2 * h), roundHalfAway(y), roundHalfAway(w + 0.4 * h), roundHalfAway(h));
        p.fillRect(plate.adjusted(-1, -1, 1, 1), argb(TestCard::plateBorder));
        p.fillRect(plate, argb(TestCard::plate));
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setRenderHint(QPainter::TextAntialiasing, true);
        p.setPen(QColor(255, 255, 255));
        place(label, large, x, y);
    }

    // The same thickness paintBorder gives its corner marks, plus 8. At s = 1 that is 4 + 8 = 12,
    // so corner labels start 8 pixels inside the marks.
    const double c = std::max(roundHalfAway(4 * s), 4) + 8;
    p.setPen(QColor(255, 255, 255));
    for (int corner = 0; corner < 4; ++corner) {
        // Corner 0 is top left, 1 top right, 2 bottom left, 3 bottom right.
        const bool right = corner % 2 == 1, bottom = corner >= 2;
        const QString label = QString::fromStdString(card.cornerLabel(right, bottom));
        const QSizeF size = TextDraw::measure(label, small);
        place(label, small, right ? W - c - size.width() : c, bottom ? H - c - size.height() : c);
    }
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setRenderHint(QPainter::TextAntialiasing, false);
}

// A 2-pixel white frame plus an L-shaped mark in each corner. The arms are a = 5% of the shorter
// side long and b thick; at 1920 x 1080 that gives a = 54 and b = 4.
void paintBorder(QPainter &p, const TestCard &card, double s) {
    const int W = int(card.width), H = int(card.height);
    const QColor white(255, 255, 255);
    p.fillRect(0, 0, W, 2, white);
    p.fillRect(0, H - 2, W, 2, white);
    p.fillRect(0, 0, 2, H, white);
    p.fillRect(W - 2, 0, 2, H, white);
    const int a = roundHalfAway(0.05 * std::min(W, H));
    const int b = std::max(roundHalfAway(4 * s), 4);
    for (int corner = 0; corner < 4; ++corner) {
        const bool right = corner % 2 == 1, bottom = corner >= 2;
        const int hx = right ? W - a : 0, hy = bottom ? H - b : 0;
        const int vx = right ? W - b : 0, vy = bottom ? H - a : 0;
        p.fillRect(hx, hy, a, b, white);
        p.fillRect(vx, vy, b, a, white);
    }
}

// Paints in layers, each over the last: background, grid, each block's content, labels, then the
// border on top.
void paintStill(QPainter &p, const TestCard &card, double fps) {
    const std::int64_t W = card.width, H = card.height;
    p.setRenderHint(QPainter::Antialiasing, false);
    p.fillRect(QRectF(0, 0, double(W), double(H)), argb(TestCard::background));
    // Minor lines skip multiples of majorGrid. Major lines are 2 pixels wide, starting one pixel
    // before each multiple.
    for (std::int64_t x = TestCard::minorGrid; x < W; x += TestCard::minorGrid)
        if (x % TestCard::majorGrid != 0)
            p.fillRect(QRectF(double(x), 0, 1, double(H)), argb(TestCard::minorLine));
    for (std::int64_t y = TestCard::minorGrid; y < H; y += TestCard::minorGrid)
        if (y % TestCard::majorGrid != 0)
            p.fillRect(QRectF(0, double(y), double(W), 1), argb(TestCard::minorLine));
    for (std::int64_t m = TestCard::majorGrid; m < W; m += TestCard::majorGrid)
        p.fillRect(QRectF(double(m - 1), 0, 2, double(H)), argb(TestCard::majorLine));
    for (std::int64_t m = TestCard::majorGrid; m < H; m += TestCard::majorGrid)
        p.fillRect(QRectF(0, double(m - 1), double(W), 2), argb(TestCard::majorLine));

    // Sizes scale with the shorter side. For 1920 x 1080, s = 1 gives thin 1, circleWidth 3 and
    // margin 6; for 3840 x 2160, s = 2 gives 2, 6 and 12.
    const double s = double(std::min(W, H)) / 1080.0;
    const int thin = std::max(roundHalfAway(s), 1);
    const int circleWidth = std::max(roundHalfAway(3 * s), 2);
    const int margin = std::max(roundHalfAway(6 * s), 2);
    for (std::int64_t k = 0; k < card.blocks; ++k) {
        for (const auto &f : card.bars(k))
            p.fillRect(rectOf(f.rect), argb(f.argb));
        for (const auto &f : card.steps(k))
            p.fillRect(rectOf(f.rect), argb(f.argb));
        for (const auto &f : card.ramps(k)) {
            QRectF r = rectOf(f.rect);
            // A horizontal gradient from black at the left edge to the ramp's colour at the right
            // edge.
            QLinearGradient ramp(r.left(), r.center().y(), r.right(), r.center().y());
            ramp.setColorAt(0, QColor(0, 0, 0));
            ramp.setColorAt(1, argb(f.argb));
            ramp.setSpread(QGradient::PadSpread);
            p.fillRect(r, ramp);
        }
        const auto circle = card.circle(k);
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(QColor(255, 255, 255), circleWidth));
        p.drawEllipse(QPointF(circle.x, circle.y), circle.radius, circle.radius);
        QPainterPath cross;
        cross.moveTo(circle.x - circle.radius, circle.y);
        cross.lineTo(circle.x + circle.radius, circle.y);
        cross.moveTo(circle.x, circle.y - circle.radius);
        cross.lineTo(circle.x, circle.y + circle.radius);
        p.strokePath(cross, QPen(QColor(255, 255, 255), thin));
        p.setRenderHint(QPainter::Antialiasing, false);
        paintTitle(p, card, k, fps);
        const PixelRect time = card.time(k);
        // The time plate reaches margin pixels past the time rectangle, with a one-pixel border
        // beyond that. The glyphs are painted on the same plate colour, so copying them in leaves
        // no visible box.
        p.fillRect(grown(time, margin + 1), argb(TestCard::plateBorder));
        p.fillRect(grown(time, margin), argb(TestCard::plate));
        // Every cadence box is unlit in the still; advance fills only the lit one.
        for (std::int64_t j = 0; j < TestCard::cadenceBoxes; ++j)
            p.fillRect(rectOf(card.cadence(k, j)), argb(TestCard::unlit));
    }
    paintLabels(p, card, s);
    paintBorder(p, card, s);
}

// Each glyph is a QImage that paints straight into the glyph's own bytes vector. Colons use
// colonWidth and digits use digitWidth, all at glyphHeight. A glyph with a zero side keeps its
// zero-filled bytes and is still stored, so advance moves past it by its width.
std::map<char, TestCardFrames::Glyph> paintGlyphs(const TestCard &card) {
    std::map<char, TestCardFrames::Glyph> glyphs;
    const QFont font = LayerFonts::font("Menlo", std::max(1.0, 0.85 * double(card.glyphHeight)), true);
    for (const char *c = glyphCharacters; *c; ++c) {
        TestCardFrames::Glyph glyph;
        glyph.width = int(*c == ':' ? card.colonWidth : card.digitWidth);
        glyph.height = int(card.glyphHeight);
        // The vector must reach its final size before the QImage wraps its memory and must not
        // grow while the painter draws.
        glyph.bytes.assign(std::size_t(glyph.width) * std::size_t(glyph.height) * 4, 0);
        if (glyph.width > 0 && glyph.height > 0) {
            QImage image(glyph.bytes.data(), glyph.width, glyph.height, glyph.width * 4,
                         QImage::Format_ARGB32_Premultiplied);
            QPainter p(&image);
            p.fillRect(image.rect(), argb(TestCard::plate));
            p.setRenderHint(QPainter::TextAntialiasing, true);
            p.setFont(font);
            p.setPen(QColor(255, 255, 255));
            const QString character(QChar::fromLatin1(*c));
            const double th = TextDraw::measure(character, font).height();
            p.drawText(QRectF(0, (glyph.height - th) / 2, glyph.width, th), Qt::AlignHCenter | Qt::AlignTop, character);
        }
        // Moved only after the painter and image have gone out of scope.
        glyphs[*c] = std::move(glyph);
    }
    return glyphs;
}

} // namespace

// Returns null when no canvas could be made. Painting the still and painting the glyphs are
// independent of each other.
std::shared_ptr<const TestCardFrames::Still> TestCardFrames::Still::draw(const TestCard &card, double fps) {
    auto canvas = PaintCanvas::make(int(card.width), int(card.height));
    if (!canvas)
        return nullptr;
    {
        QPainter p(&canvas->image);
        paintStill(p, card, fps);
    }
    auto still = std::make_shared<Still>();
    still->pixels = canvas->buffer;
    still->fps = fps;
    still->glyphs = paintGlyphs(card);
    return still;
}

std::shared_ptr<TestCardFrames> TestCardFrames::make(int width, int height, std::function<double()> secondsOfDay) {
    // Built with new because the constructor is private. It must be owned by a shared_ptr before
    // build calls weak_from_this.
    std::shared_ptr<TestCardFrames> frames(new TestCardFrames(width, height, std::move(secondsOfDay)));
    const double fps = ProgramClock::frame().read([](const ProgramClock::Frame &f) { return f.fps; });
    // build requires lock_ to be held because it sets building_.
    std::lock_guard guard(frames->lock_);
    frames->build(fps);
    return frames;
}

TestCardFrames::TestCardFrames(int width, int height, std::function<double()> secondsOfDay)
    : slot_(std::make_shared<FrameSlot>()), card_(width, height), secondsOfDay_(std::move(secondsOfDay)),
      pool_(std::make_unique<PixelBufferPool>(PixelFormat::bgra)) {
    if (!secondsOfDay_)
        secondsOfDay_ = [] {
            // Local time shifted by the program clock's wall offset, in seconds: an offset of 1.5
            // adds 1500 ms. The result is seconds since midnight, with milliseconds as the
            // fraction.
            const double wall = ProgramClock::wall().read([](double offset) { return offset; });
            const QDateTime now = QDateTime::currentDateTime().addMSecs(qint64(std::llround(wall * 1000)));
            return now.time().msecsSinceStartOfDay() / 1000.0;
        };
}

TestCardFrames::~TestCardFrames() = default;

// Callers hold lock_. The card is copied so the worker never touches this object. The weak pointer
// drops the result when the frames object has already been destroyed.
void TestCardFrames::build(double fps) {
    building_ = true;
    std::weak_ptr<TestCardFrames> weak = weak_from_this();
    const TestCard card = card_;
    QThreadPool::globalInstance()->start([weak, card, fps] {
        auto still = Still::draw(card, fps);
        auto self = weak.lock();
        if (!self)
            return;
        std::lock_guard guard(self->lock_);
        self->building_ = false;
        // A failed draw keeps the old still and clears building_, so the next advance at a
        // differing rate tries again.
        if (self->disposed_ || !still)
            return;
        self->still_ = still;
        // Every remembered buffer holds pixels from the old still, so all must take the full-copy
        // path. Clearing hasLastTick_ makes even a repeated tick redraw.
        self->drawn_.clear();
        self->hasLastTick_ = false;
    });
}

bool TestCardFrames::ready() const {
    std::lock_guard guard(lock_);
    return still_ != nullptr;
}

double TestCardFrames::stillFps() const {
    std::lock_guard guard(lock_);
    return still_ ? still_->fps : 0;
}

// After this, advance returns at once, and a still that finishes later is dropped.
void TestCardFrames::dispose() {
    std::lock_guard guard(lock_);
    disposed_ = true;
    drawn_.clear();
}

void TestCardFrames::advance(std::int64_t tick, double fps) {
    std::lock_guard guard(lock_);
    if (disposed_ || !still_)
        return;
    // The rebuild runs in the background; this tick is still drawn from the old still, with its
    // glyphs.
    if (std::abs(still_->fps - fps) > 0.001 && !building_)
        build(fps);
    // A tick already drawn produces no new frame.
    if (hasLastTick_ && tick == lastTick_)
        return;
    const std::int64_t W = card_.width, H = card_.height;
    // A pool buffer's memory keeps what was drawn into it, so it is known by its address. Only a buffer
    // surely taken from the pool (its count of handed-out buffers went up) is looked up or remembered: a
    // standalone buffer's memory may come back later at the same address with anything in it.
    const int outBefore = pool_->outstanding();
    PixelBufferRef buffer = pool_->get(int(W), int(H));
    // A missing or wrongly sized buffer drops the tick without recording it, so the same tick is
    // tried again.
    if (!buffer || !buffer->baseAddress() || buffer->width() != W || buffer->height() != H)
        return;
    const bool pooled = pool_->outstanding() > outBefore;
    const auto memoryId = reinterpret_cast<std::uintptr_t>(buffer->baseAddress());
    const PixelBuffer &still = *still_->pixels;
    const std::size_t rowBytes = std::size_t(W) * 4;
    auto copyRows = [&](const PixelRect &r) {
        for (std::int64_t y = r.y; y < r.y + r.h; ++y)
            std::memcpy(buffer->baseAddress() + std::size_t(y) * buffer->bytesPerRow() + std::size_t(r.x) * 4,
                        still.baseAddress() + std::size_t(y) * still.bytesPerRow() + std::size_t(r.x) * 4,
                        std::size_t(r.w) * 4);
    };
    // A buffer not known to come from the pool is never looked up. Any memory entry at its address
    // is erased so a later pool buffer there is not taken as known.
    auto remembered = pooled ? drawn_.find(memoryId) : drawn_.end();
    if (!pooled)
        drawn_.erase(memoryId);
    // Sweeps clipped to the picture; one wholly outside has width 0.
    const PixelRect vertical = clipped(card_.verticalSweep(tick, fps), W, H);
    const PixelRect horizontal = clipped(card_.horizontalSweep(tick, fps), W, H);
    auto fillRow = [&](std::int64_t y, const PixelRect &r, std::uint32_t colour) {
        auto *row = reinterpret_cast<std::uint32_t *>(buffer->baseAddress() + std::size_t(y) * buffer->bytesPerRow());
        fillPixels(row + r.x, r.w, colour);
    };
    // An empty rectangle contains no row.
    auto within = [](const PixelRect &r, std::int64_t y) { return r.w > 0 && y >= r.y && y < r.y + r.h; };

    // What this buffer holds from its last tick; a buffer not seen before starts as the whole still.
    Drawn before;
    std::vector<PixelRect> restored;
    if (remembered != drawn_.end()) {
        before = remembered->second;
        const PixelRect oldVertical = clipped(before.vertical, W, H);
        const PixelRect oldHorizontal = clipped(before.horizontal, W, H);
        // The old horizontal sweep's rows are put back from the still. The new horizontal sweep is
        // filled at the very end.
        copyRows(oldHorizontal);
        // The old and the new vertical sweep run down every row: one pass restores the old one and
        // draws the new one, each row touched once.
        const std::int64_t top = std::min(oldVertical.w > 0 ? oldVertical.y : H, vertical.w > 0 ? vertical.y : H);
        const std::int64_t bottom = std::max(oldVertical.y + oldVertical.h, vertical.y + vertical.h);
        for (std::int64_t y = top; y < bottom; ++y) {
            if (within(oldVertical, y))
                copyPixels(buffer->baseAddress() + std::size_t(y) * buffer->bytesPerRow() +
                               std::size_t(oldVertical.x) * 4,
                           still.baseAddress() + std::size_t(y) * still.bytesPerRow() + std::size_t(oldVertical.x) * 4,
                           oldVertical.w);
            if (within(vertical, y))
                fillRow(y, vertical, TestCard::sweep);
        }
        // Glyphs and boxes that meet these restored rectangles must be drawn again.
        restored = {oldVertical, oldHorizontal};
    } else {
        // With equal strides the whole still is one block copy; otherwise only W * 4 bytes of each
        // row are copied. Here before stays empty: every glyph is redrawn, and only the lit box is
        // filled, because the still's boxes are all unlit.
        if (buffer->bytesPerRow() == still.bytesPerRow()) {
            std::memcpy(buffer->baseAddress(), still.baseAddress(), still.bytesPerRow() * std::size_t(H));
        } else {
            for (std::int64_t y = 0; y < H; ++y)
                std::memcpy(buffer->baseAddress() + std::size_t(y) * buffer->bytesPerRow(),
                            still.baseAddress() + std::size_t(y) * still.bytesPerRow(), rowBytes);
        }
        for (std::int64_t y = vertical.y; y < vertical.y + vertical.h; ++y)
            fillRow(y, vertical, TestCard::sweep);
    }
    // A glyph or a box is drawn again when it differs from what the buffer shows, or when a restored
    // sweep put the still back over part of it.
    auto meets = [](const PixelRect &a, const PixelRect &b) {
        return a.w > 0 && b.w > 0 && a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
    };
    auto uncovered = [&](const PixelRect &r) {
        for (const PixelRect &back : restored)
            if (meets(r, back))
                return true;
        return false;
    };
    std::vector<PixelRect> redrawn;

    const std::string code = TestCard::timecode(secondsOfDay_(), fps);
    const std::int64_t lit = TestCard::cadenceIndex(tick);
    // With equal lengths, the old and new codes are compared character by character at the same
    // index.
    const bool sameLayout = before.code.size() == code.size();
    for (std::int64_t k = 0; k < card_.blocks; ++k) {
        const PixelRect time = card_.time(k);
        std::int64_t cursor = time.x;
        for (std::size_t at = 0; at < code.size(); ++at) {
            const char c = code[at];
            auto found = still_->glyphs.find(c);
            if (found == still_->glyphs.end())
                continue;
            const Glyph &glyph = found->second;
            // The copy starts place.x - left pixels into each glyph row and y - time.y rows down,
            // so a clipped glyph shows only its visible part. Example: cursor -3 with width 20
            // gives place.x 0 and w 17, copied from pixel 3 of each row.
            const PixelRect place = clipped(PixelRect{cursor, time.y, glyph.width, glyph.height}, W, H);
            const std::int64_t left = cursor;
            cursor += glyph.width;
            // The cursor has already moved on, so later glyphs keep their positions when this one
            // is skipped.
            if (sameLayout && before.code[at] == c && !uncovered(place))
                continue;
            for (std::int64_t y = place.y; y < place.y + place.h; ++y)
                std::memcpy(buffer->baseAddress() + std::size_t(y) * buffer->bytesPerRow() + std::size_t(place.x) * 4,
                            glyph.bytes.data() +
                                (std::size_t(y - time.y) * std::size_t(glyph.width) + std::size_t(place.x - left)) * 4,
                            std::size_t(place.w) * 4);
            redrawn.push_back(place);
        }
        for (std::int64_t j = 0; j < TestCard::cadenceBoxes; ++j) {
            const PixelRect box = clipped(card_.cadence(k, j), W, H);
            // A box is redrawn when its lit state changed or a restored sweep crossed it. Moving
            // the lit box from 2 to 3 redraws boxes 2 and 3.
            if ((j == lit) == (j == before.lit) && !uncovered(box))
                continue;
            fill(*buffer, box, j == lit ? TestCard::lit : TestCard::unlit, W, H);
            redrawn.push_back(box);
        }
    }
    // The sweeps lie over everything: the new vertical one again where a glyph or box was just drawn
    // over it, then the horizontal one.
    for (const PixelRect &r : redrawn)
        if (meets(r, vertical)) {
            // Only the rows shared with the redrawn rectangle are refilled, across the sweep's
            // full width.
            const std::int64_t y0 = std::max(r.y, vertical.y), y1 = std::min(r.y + r.h, vertical.y + vertical.h);
            for (std::int64_t y = y0; y < y1; ++y)
                fillRow(y, vertical, TestCard::sweep);
        }
    // Drawn last, so the horizontal sweep lies over the vertical sweep, the glyphs and the boxes.
    fill(*buffer, horizontal, TestCard::sweep, W, H);

    if (pooled) {
        // When a seventeenth address would be added, the map is emptied, and each buffer takes the
        // full-copy path until it is remembered again.
        if (drawn_.size() >= drawnMemory)
            drawn_.clear();
        drawn_[memoryId] = Drawn{vertical, horizontal, code, lit};
    }
    lastTick_ = tick;
    hasLastTick_ = true;
    slot_->write(buffer, false);
}

} // namespace dorv::cards
