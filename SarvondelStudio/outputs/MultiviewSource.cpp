/*
 * Builds the aux picture as a list of layers each tick and paints the frame-and-label overlay that
 * goes on top. fill reads a copy of the locked State and appends, in draw order, the two deck
 * layers from the preview and program taps, the layers of each tile's input placed through
 * gridCells and addInput, and the overlay slot. renderOverlay reads the same State, lays out its
 * frames and labels from the same gridCells result, and writes the overlay slot that fill lists on
 * later ticks. Because both use gridCells, tile pictures and their painted frames line up.
 */
#include "SarvondelStudio/outputs/MultiviewSource.h"

#include "SarvondelStudio/cards/LayerFonts.h"
#include "SarvondelStudio/cards/PaintCanvas.h"
#include "SarvondelStudio/render/CompositeRenderer.h"
#include "SarvondelStudio/render/LayerRuntime.h"
#include "SarvondelStudio/render/LayerVideoSource.h"

#include <QFontDatabase>
#include <QPainter>
#include <QPen>

#include <algorithm>
#include <cmath>

namespace dorv {

namespace {

// Deck boxes in picture pixels: preview spans x 5 to 955 and program 965 to 1915, leaving 5-pixel
// gaps at both sides and between them. Both run from y 5 to 535, above the tile area that
// gridCells starts at 540 when decks are shown.
constexpr double deckW = 950;
constexpr double deckH = 530;
constexpr double deckTop = 5;
constexpr double previewLeft = 5;
constexpr double programLeft = 965;
constexpr double tileInset = 5;
constexpr double deckLabelMax = 918;
constexpr double deckLabelPixels = 34;

const QColor previewColour(50, 205, 50);
const QColor programColour(255, 0, 0);
const QColor idleColour(85, 90, 102);
// Black at 180 of 255 alpha, so the picture shows faintly through the label box.
const QColor labelBack(0, 0, 0, 180);

Uuid fixedId(const char *text) {
    return *Uuid::parse(text);
}

// Wraps a layer so the compositor draws it exactly at its rectangle: auto-fit off, full gain,
// alpha blending.
LayerInput drawn(LayerData data, std::shared_ptr<FrameSlot> frame) {
    LayerInput input;
    input.layer = std::move(data);
    input.frame = std::move(frame);
    input.autoFit = false;
    input.gain = 1;
    input.blend = BlendMode::alpha;
    return input;
}

// Fits the tap's picture into the 950 by 530 box and centres it. A tap with no frame yet reports a
// size below 1, so the canvas size is used. For a 1920 by 1080 tap, s = min(950/1920, 530/1080) ≈
// 0.4907, giving 942.2 by 530 at x = originX + 3.9, y = 5.
void addDeck(std::vector<LayerInput> &layers, const Uuid &id, const std::shared_ptr<FrameSlot> &tap, double originX,
             const CompositeCanvas::Size &canvas) {
    double sw = tap->width();
    double sh = tap->height();
    if (sw < 1)
        sw = double(canvas.width);
    if (sh < 1)
        sh = double(canvas.height);
    const double s = std::min(deckW / sw, deckH / sh);
    LayerData data;
    data.id = id;
    data.kind = LayerSourceKind::capture;
    data.width = sw * s;
    data.height = sh * s;
    data.x = originX + (deckW - sw * s) / 2;
    data.y = deckTop + (deckH - sh * s) / 2;
    layers.push_back(drawn(std::move(data), tap));
}

// A white label on a dark rounded box whose bottom edge is at `bottom`, text starting at `left` + 8.
void drawLabel(QPainter &p, const QString &text, const QFont &font, double left, double bottom) {
    const QSizeF size = TextDraw::measure(text, font);
    const double boxTop = bottom - (size.height() + 4);
    p.setPen(Qt::NoPen);
    p.setBrush(labelBack);
    p.drawRoundedRect(QRectF(left, boxTop, size.width() + 16, size.height() + 4), 3, 3);
    p.setBrush(Qt::NoBrush);
    p.setFont(font);
    p.setPen(PaintColor::white());
    p.drawText(QRectF(left + 8, boxTop + 2, size.width() + 1, size.height()),
               Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, text);
}

void strokeFrame(QPainter &p, const QRectF &rect, double width, const QColor &colour) {
    QPen pen(colour, width);
    pen.setJoinStyle(Qt::MiterJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawRect(rect);
}

} // namespace

const Uuid MultiviewSource::previewId = fixedId("7d1b4d6e-0000-4000-8000-000000000001");
const Uuid MultiviewSource::programId = fixedId("7d1b4d6e-0000-4000-8000-000000000002");
const Uuid MultiviewSource::overlayId = fixedId("7d1b4d6e-0000-4000-8000-000000000003");

MultiviewSource::MultiviewSource()
    : programTap(std::make_shared<FrameSlot>()), previewTap(std::make_shared<FrameSlot>()),
      overlay(std::make_shared<FrameSlot>()) {}

// Cells first fill the width and shrink only when the rows are too tall for the area. With decks
// the area is y 540 to 1080. For 9 tiles in 4 columns there are 3 rows. 480 by 270 cells would
// need 810 pixels, more than 540, so the cells become 320 by 180 and the grid starts at x (1920 −
// 1280)/2 = 320.
std::vector<MultiviewSource::Cell> MultiviewSource::gridCells(int count, int columns, bool decks) {
    std::vector<Cell> cells;
    if (count <= 0)
        return cells;
    const int c = std::clamp(columns, 1, 8);
    const double top = decks ? 540 : 0;
    const double availH = pictureHeight - top;
    const int rows = (count + c - 1) / c;
    double cellW = double(pictureWidth) / c;
    double cellH = cellW * 9 / 16;
    if (rows * cellH > availH) {
        cellH = availH / rows;
        cellW = cellH * 16 / 9;
    }
    const double left = (pictureWidth - cellW * c) / 2;
    const double gridTop = top + (availH - cellH * rows) / 2;
    cells.reserve(std::size_t(count));
    for (int i = 0; i < count; ++i)
        cells.push_back(Cell{left + cellW * (i % c), gridTop + cellH * (i / c), cellW, cellH});
    return cells;
}

// The canvas is scaled by q and centred in the box, so canvas-space rectangles and border widths
// scale the same way. Auto-fit layers ignore their stored rectangle and are fitted to the whole
// box by their frame's aspect. Audio layers, decoders without video and runtimes without a
// compositor frame add nothing.
void MultiviewSource::addInput(std::vector<LayerInput> &layers, const CompositeRenderer &renderer,
                               const CompositeCanvas::Size &canvas, double bx, double by, double bw, double bh) {
    const double cw = double(canvas.width);
    const double ch = double(canvas.height);
    const double q = std::min(bw / cw, bh / ch);
    const double ox = bx + (bw - q * cw) / 2;
    const double oy = by + (bh - q * ch) / 2;
    for (const auto &runtime : renderer.snapshot()) {
        LayerData data = runtime->definition->snapshot();
        if (data.kind == LayerSourceKind::audio)
            continue;
        if (auto source = runtime->decoder(); source && !source->hasVideoStream())
            continue;
        auto slot = runtime->compositorFrame();
        if (!slot)
            continue;
        if (runtime->autoFitFlag()) {
            double sw = slot->width();
            double sh = slot->height();
            const double a = (sw < 1 ? 16.0 : sw) / (sh < 1 ? 9.0 : sh);
            double width, height;
            // A box wider than the picture's aspect is limited by its height, otherwise by its
            // width.
            if (bh < bw / a) {
                height = bh;
                width = bh * a;
            } else {
                width = bw;
                height = bw / a;
            }
            data.x = bx + (bw - width) / 2;
            data.y = by + (bh - height) / 2;
            data.width = width;
            data.height = height;
        } else {
            data.x = ox + q * data.x;
            data.y = oy + q * data.y;
            data.width = q * data.width;
            data.height = q * data.height;
            data.borderWidth = q * data.borderWidth;
        }
        layers.push_back(drawn(std::move(data), std::move(slot)));
    }
}

void MultiviewSource::fill(double, std::vector<LayerInput> &layers) const {
    const State now = state.wrapped();
    if (!now.enabled)
        return;
    const CompositeCanvas::Size canvas = CompositeCanvas::current();
    // Input mode lists only the single input over the whole picture: no decks, tiles or overlay. A
    // null input leaves the picture empty.
    if (now.inputMode) {
        if (now.singleInput)
            addInput(layers, *now.singleInput, canvas, 0, 0, pictureWidth, pictureHeight);
        return;
    }
    if (now.showDecks) {
        addDeck(layers, previewId, previewTap, previewLeft, canvas);
        addDeck(layers, programId, programTap, programLeft, canvas);
    }
    // There is one cell per tile, so tiles[i] stays in range. A tile without a runtime gets no
    // picture but keeps its cell.
    const auto cells = gridCells(int(now.tiles.size()), now.columns, now.showDecks);
    for (std::size_t i = 0; i < cells.size(); ++i) {
        const auto &tile = now.tiles[i];
        if (!tile.runtime)
            continue;
        const Cell &cell = cells[i];
        // The 5-pixel inset leaves the strip where renderOverlay strokes the tile frame, 1 to 5
        // pixels inside the cell edge.
        addInput(layers, *tile.runtime, canvas, cell.x + tileInset, cell.y + tileInset, cell.w - 2 * tileInset,
                 cell.h - 2 * tileInset);
    }
    // Added last so frames and labels sit over every picture. It is left out until renderOverlay
    // has written a frame.
    if (now.showLabels && overlay->hasFrame()) {
        LayerData data;
        data.id = overlayId;
        data.kind = LayerSourceKind::image;
        data.x = 0;
        data.y = 0;
        data.width = pictureWidth;
        data.height = pictureHeight;
        layers.push_back(drawn(std::move(data), overlay));
    }
}

std::string MultiviewSource::overlayKey() const {
    const State now = state.wrapped();
    // Joins the column count and both flags, then each tile's name with *P and *V tally marks,
    // ending with ';'. An equal key means renderOverlay would paint the same picture.
    std::string key = std::to_string(now.columns) + "|" + (now.showDecks ? "true" : "false") + "|" +
                      (now.showLabels ? "true" : "false") + "|";
    for (const auto &tile : now.tiles) {
        key += tile.name;
        if (tile.isProgram)
            key += "*P";
        if (tile.isPreview)
            key += "*V";
        key += ";";
    }
    return key;
}

QFont MultiviewSource::labelFont(double pixels) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPixelSize(std::max(1, int(std::lround(pixels))));
    font.setWeight(QFont::DemiBold);
    return font;
}

QString MultiviewSource::tileLabel(int index, const std::string &name) {
    return QString::number(index + 1) + QStringLiteral(" \u00B7 ") + QString::fromStdString(name);
}

// For "PROGRAM" too wide, the text becomes "PROGR…", then "PROG…", then "PRO…". After the first
// step each one removes the ellipsis plus one character, and it stops when the text fits or one
// character remains.
QString MultiviewSource::fitText(QString text, const QFont &font, double maxWidth) {
    // Counted in code points so a character outside the basic plane is never cut in half.
    std::u32string chars = text.toStdU32String();
    while (chars.size() > 1 && TextDraw::measure(QString::fromStdU32String(chars), font).width() > maxWidth) {
        chars.resize(chars.size() - 2);
        chars.push_back(U'\u2026');
    }
    return QString::fromStdU32String(chars);
}

bool MultiviewSource::renderOverlay() {
    const State now = state.wrapped();
    // If the canvas can't be made or painting can't start, it returns false before the overlay
    // slot is touched.
    auto canvas = PaintCanvas::make(pictureWidth, pictureHeight);
    if (!canvas || canvas->image.isNull())
        return false;
    {
        QPainter p(&canvas->image);
        if (!p.isActive())
            return false;
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setRenderHint(QPainter::TextAntialiasing, true);
        if (now.showDecks) {
            const QFont font = labelFont(deckLabelPixels);
            const double labelBottom = deckTop + deckH - 2; // 533: just above the frames' lower edge
            // The 6-wide pen is centred on a rectangle one pixel outside the deck box, covering x
            // 1 to 7 at the preview's left. That is two pixels over the box edge at 5.
            strokeFrame(p, QRectF(4, 4, 952, 532), 6, previewColour);
            drawLabel(p, fitText(QStringLiteral("PREVIEW"), font, deckLabelMax), font, 7, labelBottom);
            strokeFrame(p, QRectF(964, 4, 952, 532), 6, programColour);
            drawLabel(p, fitText(QStringLiteral("PROGRAM"), font, deckLabelMax), font, 967, labelBottom);
        }
        const auto cells = gridCells(int(now.tiles.size()), now.columns, now.showDecks);
        for (std::size_t i = 0; i < cells.size(); ++i) {
            const auto &tile = now.tiles[i];
            const Cell &c = cells[i];
            // A tile that is both program and preview is drawn red.
            const QColor &colour = tile.isProgram ? programColour : tile.isPreview ? previewColour : idleColour;
            strokeFrame(p, QRectF(c.x + 3, c.y + 3, c.w - 6, c.h - 6), 4, colour);
            // Label height is a twelfth of the cell height, kept within 14 to 26. A 270-pixel cell
            // gives 22.5, rounded by labelFont to 23; a 180-pixel cell gives 15.
            const QFont font = labelFont(std::clamp(c.h / 12, 14.0, 26.0));
            // With the 7-pixel offset and the label box's 16 pixels of padding, the 42-pixel
            // allowance keeps the box at least 19 pixels from the cell's right edge.
            drawLabel(p, fitText(tileLabel(int(i), tile.name), font, c.w - 42), font, c.x + 7, c.y + c.h - 7);
        }
    }
    overlay->write(canvas->buffer, true);
    return true;
}

} // namespace dorv
