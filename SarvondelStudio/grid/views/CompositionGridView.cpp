/*
 * Builds and drives the composition grid: a framed column with a tab strip, a corner holding the
 * add-layer button and options menu, a column-header strip, and a scroll area that paints layer
 * headers and cells itself. Every position is computed from the view model's metrics (rowHeight,
 * cellWidth, thumbWidth) and the body's scrollbar values, and the same arithmetic serves painting,
 * hit tests, tooltips and presses. Repaints follow the view model's viewChanged signal, plus
 * per-input signals that repaint just the cells showing that input. User actions go to the
 * CompositionViewModel or to its host's engine, whose answers pass through report. Cells drag a
 * text payload from CellDrag; drops of that payload or of local files on a cell move, copy or
 * place inputs, and files dropped beside the cells open a project or post a status.
 */
#include "SarvondelStudio/grid/views/CompositionGridView.h"

#include "DorvCore/composition/CompositionOptions.h"
#include "DorvCore/composition/CompositionText.h"
#include "DorvCore/model/ConversionPlan.h"
#include "DorvCore/model/MediaItem.h"
#include "DorvCore/model/Project.h"
#include "DorvCore/util/Uuid.h"
#include "SarvondelStudio/foundation/ElidedText.h"
#include "SarvondelStudio/foundation/QtText.h"
#include "SarvondelStudio/foundation/Watch.h"
#include "SarvondelStudio/foundation/widgets/DVButton.h"
#include "SarvondelStudio/foundation/widgets/PlainLabel.h"
#include "SarvondelStudio/foundation/widgets/Theme.h"
#include "SarvondelStudio/grid/CompositionEngine.h"
#include "SarvondelStudio/grid/CompositionViewModel.h"
#include "SarvondelStudio/medialist/InputPaths.h"
#include "SarvondelStudio/medialist/MediaItemViewModel.h"
#include "SarvondelStudio/render/FailureReason.h"

#include <QActionGroup>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDrag>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QScrollBar>
#include <QToolButton>
#include <QToolTip>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>

namespace dorv {

namespace {

// The cause passed with the engine's fire and eject calls made from this view's menus and mouse
// handlers.
constexpr auto byOperator = SyncEventCause::operator_;

// Opens a menu that deletes itself once closed.
void popUp(QMenu *menu, const QPoint &at) {
    // With WA_DeleteOnClose Qt deletes the menu once it closes, so the menus built anew on each
    // request do not pile up under their parent; popup does not block, so this returns at once.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(at);
}

// Shows `tip` for a tooltip request on `owner`, or hides the tooltip showing when there is none.
void showTip(const QHelpEvent *help, const QString &tip, QWidget *owner) {
    // An empty tip hides whatever tooltip is up, so moving from a part with a tip to one without
    // does not leave the earlier text showing.
    if (tip.isEmpty())
        QToolTip::hideText();
    else
        QToolTip::showText(help->globalPos(), tip, owner);
}

// Fonts are looked up once per size, weight and family: the grid paints hundreds of texts per frame.
QFont uiFont(double size, QFont::Weight weight = QFont::Normal, bool mono = false) {
    // One process-wide cache shared by every widget here; entries are never evicted, so it grows
    // by one font per distinct (size, weight, mono) triple asked for.
    static std::map<std::tuple<double, int, bool>, QFont> cache;
    auto key = std::make_tuple(size, int(weight), mono);
    auto found = cache.find(key);
    if (found != cache.end())
        return found->second;
    // Monospace asks for the "monospace" family and also sets the Monospace style hint, so the
    // font matcher can still pick a fixed-pitch face where that family name is not known.
    QFont f = mono ? QFont("monospace") : QFont();
    if (mono)
        f.setStyleHint(QFont::Monospace);
    f.setPointSizeF(size);
    f.setWeight(weight);
    // The font is stored first and the stored copy returned, so the next call with the same key
    // finds it.
    return cache.emplace(key, f).first->second;
}

QColor alpha(QColor c, double a) {
    // The colour arrives by value, so only the returned copy carries the new alpha.
    c.setAlphaF(float(a));
    return c;
}

// A rounded outline stroked inside `r`.
void strokeInside(QPainter &p, const QRectF &r, double radius, const QColor &colour, double width,
                  const QVector<qreal> &dash = {}) {
    QPen pen(colour, width);
    if (!dash.isEmpty())
        pen.setDashPattern(dash);
    pen.setJoinStyle(Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    // The rectangle is inset by half the pen width so the stroke's outer edge lands on r: a 3 px
    // pen on a 0..100 rect is drawn along 1.5..98.5. The radius shrinks by the same half-width,
    // floored at 0, so the outer curve keeps the asked radius.
    double h = width / 2;
    p.drawRoundedRect(r.adjusted(h, h, -h, -h), std::max(radius - h, 0.0), std::max(radius - h, 0.0));
}

// A filled rounded rectangle with no outline.
void pill(QPainter &p, const QRectF &r, const QColor &fill, double radius) {
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(r, radius, radius);
}

// A small bordered button face.
void buttonFace(QPainter &p, const QRect &r, const QString &text, const QColor &back, const QColor &border,
                const QColor &fore, const QFont &f) {
    p.setPen(QPen(border, 1));
    p.setBrush(back);
    // The half-pixel inset puts the 1 px border on pixel centres, so it stays sharp under
    // antialiasing.
    p.drawRoundedRect(QRectF(r).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
    p.setPen(fore);
    p.setFont(f);
    p.drawText(r, Qt::AlignCenter, text);
}

// The half-filled circle of the opacity control.
void halfCircle(QPainter &p, const QRectF &box, const QColor &colour) {
    // The circle's diameter is the box's shorter side less 4, leaving 2 px each side: an 18×14 box
    // gives a 10 px circle centred in it.
    double d = std::min(box.width(), box.height()) - 4;
    QRectF circle(box.center().x() - d / 2, box.center().y() - d / 2, d, d);
    p.setPen(QPen(colour, 1.2));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(circle);
    QPainterPath half;
    half.moveTo(circle.center());
    // Qt's angles start at three o'clock and run counter-clockwise, so starting at 90 and sweeping
    // 180 traces top, left, bottom; closing back to the centre fills the left half.
    half.arcTo(circle, 90, 180);
    half.closeSubpath();
    p.fillPath(half, colour);
}

// A speaker, with sound waves or struck through.
void speaker(QPainter &p, const QRectF &box, const QColor &colour, bool muted) {
    // s is the side of the square the speaker is drawn in, centred in the box; every point below
    // is a fraction of s from that square's top-left corner o.
    double s = std::min(box.width(), box.height()) - 4;
    QPointF o(box.center().x() - s / 2, box.center().y() - s / 2);
    QPainterPath body;
    body.moveTo(o + QPointF(0, s * 0.35));
    body.lineTo(o + QPointF(s * 0.25, s * 0.35));
    body.lineTo(o + QPointF(s * 0.55, s * 0.08));
    body.lineTo(o + QPointF(s * 0.55, s * 0.92));
    body.lineTo(o + QPointF(s * 0.25, s * 0.65));
    body.lineTo(o + QPointF(0, s * 0.65));
    body.closeSubpath();
    p.fillPath(body, colour);
    p.setPen(QPen(colour, 1.2, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    if (muted) {
        // Muted draws a cross in the right third of the square, from 0.68·s to s across and 0.3·s
        // to 0.7·s down.
        p.drawLine(o + QPointF(s * 0.68, s * 0.3), o + QPointF(s, s * 0.7));
        p.drawLine(o + QPointF(s, s * 0.3), o + QPointF(s * 0.68, s * 0.7));
    } else {
        // Arcs run from -60° to +60° (Qt measures arcs in sixteenths of a degree), facing right;
        // the smaller sits inside the larger as two sound waves.
        p.drawArc(QRectF(o + QPointF(s * 0.45, s * 0.25), QSizeF(s * 0.35, s * 0.5)), -60 * 16, 120 * 16);
        p.drawArc(QRectF(o + QPointF(s * 0.4, s * 0.05), QSizeF(s * 0.6, s * 0.9)), -60 * 16, 120 * 16);
    }
}

bool isProjectPath(const QString &path) {
    // The path is lowered before the suffix test, so an upper-case extension is recognised as a
    // project too.
    return path.toLower().endsWith(qs(Project::fileExtension));
}

QStringList filePaths(const QMimeData *data) {
    // Only local-file URLs are kept; a drag that carries only remote URLs yields an empty list and
    // is treated as carrying no files.
    QStringList paths;
    if (!data || !data->hasUrls())
        return paths;
    for (const QUrl &url : data->urls())
        if (url.isLocalFile())
            paths << url.toLocalFile();
    return paths;
}

std::vector<std::string> toStd(const QStringList &list) {
    std::vector<std::string> out;
    for (const auto &s : list)
        out.push_back(s.toStdString());
    return out;
}

// The copy modifier of a drag: Ctrl, or Alt where the window manager lets it through.
bool copyKey(Qt::KeyboardModifiers mods) {
    // Either modifier alone counts; drags without them move.
    return mods.testFlag(Qt::ControlModifier) || mods.testFlag(Qt::AltModifier);
}

// Used both as the knob's drawn radius and as the gap kept between a track's end and its number,
// so the knob at 100% never covers the digits.
constexpr int knobRadius = 5; // of the header's sliders

// The header's opacity and volume numbers.
QFont numberFont() {
    // Monospace keeps digits at one width, so the numbers do not shift sideways as the value
    // changes.
    return uiFont(10, QFont::Normal, true);
}

// The header's layout of one layer, relative to the header's rectangle.
struct HeaderLayout {
    QRect lock, name, time, eject, bypass, solo, blend, transition, opacityIcon, opacityTrack, opacityNumber, badges,
        mute, volumeTrack, volumeNumber, progress;
    bool volumeLine = true;

    // Four lines stack from 4 px below the header's top inside 6 px side margins: 16 px at y, then
    // +18, +20 and +16. Painting, tooltips and presses all build this same layout from the same
    // header rectangle, so a change here moves drawings and hotspots together.
    HeaderLayout(const QRect &r, const GridMetrics &m) {
        int x = r.x() + 6, w = r.width() - 12;
        int y = r.y() + 4;
        lock = QRect(x, y, 16, 16);
        time = QRect(x + w - 60, y, 60, 16);
        // The name fills the gap from 5 px past the lock to 2 px before the clock.
        name = QRect(lock.right() + 5, y, time.left() - lock.right() - 7, 16);
        y += 18;
        eject = QRect(x, y, 18, 18);
        bypass = QRect(eject.right() + 4, y, 18, 18);
        solo = QRect(bypass.right() + 4, y, 18, 18);
        // The blend and transition labels shrink, then elide; the transition takes the rest of the line.
        blend = QRect(solo.right() + 6, y, 64, 18);
        // Width x + w - blend.right() - 6 makes the transition label end exactly at the header's
        // inner right edge.
        transition = QRect(blend.right() + 6, y, x + w - blend.right() - 6, 18);
        y += 20;
        opacityIcon = QRect(x, y, 18, 14);
        opacityTrack = QRect(opacityIcon.right() + 4, y, 96, 14);
        // The knob reaches past the track's end by its radius; the number keeps clear of it and is as
        // wide as "100" in its font, 22 at least.
        const int numberWidth = std::max(22, QFontMetrics(numberFont()).horizontalAdvance("100"));
        // With the opacity track starting 4 px after its 18 px icon, the number starts 4 +
        // knobRadius = 9 px past the track's right edge.
        opacityNumber = QRect(opacityTrack.right() + 4 + knobRadius, y, numberWidth, 14);
        // The badges take everything from 4 px after the number to the inner right edge.
        badges = QRect(opacityNumber.right() + 4, y, x + w - opacityNumber.right() - 4, 14);
        y += 16;
        // With cell size "P" the volume line is neither painted nor hit-tested: every use of mute
        // and volumeTrack checks volumeLine first.
        volumeLine = m.size != "P";
        mute = QRect(x, y, 18, 14);
        volumeTrack = QRect(mute.right() + 4, y, 96, 14);
        volumeNumber = QRect(volumeTrack.right() + 4 + knobRadius, y, numberWidth, 14);
        // A 216 px by 3 px bar whose bottom sits 3 px above the header's bottom edge, independent
        // of the lines above.
        progress = QRect(x, r.bottom() - 5, 216, 3);
    }
};

// The short form of a reason, word-wrapped and centred in `area`, in the largest bold size that shows it
// whole; where none does, on one line cut with an ellipsis at the smallest.
void drawBrief(QPainter &p, const QRect &area, const QString &text) {
    // Sizes are tried largest first; the first whose word-wrapped bounding box fits the area in
    // both width and height is drawn and the function returns.
    constexpr int flags = Qt::AlignCenter | Qt::TextWordWrap;
    for (int size : {9, 8, 7}) {
        const QFont font = uiFont(size, QFont::Bold);
        const QRect needed = QFontMetrics(font).boundingRect(area, flags, text);
        if (needed.width() <= area.width() && needed.height() <= area.height()) {
            p.setFont(font);
            p.drawText(area, flags, text);
            return;
        }
    }
    // No size fits: one unwrapped line at 7 pt, elided on the right to the area's width.
    const QFont smallest = uiFont(7, QFont::Bold);
    p.setFont(smallest);
    p.drawText(area, Qt::AlignCenter, QFontMetrics(smallest).elidedText(text, Qt::ElideRight, area.width()));
}

// A missing file's plate, centred on the picture: the cross over the words, as wide as the words ask.
void drawMissingPlate(QPainter &p, const QRect &picture) {
    // The label's font and text are fitted to the picture's width by missingFileLabel, shared with
    // any other caller that needs the same sizing.
    const FittedLabel words = GridBody::missingFileLabel(picture.width());
    const QFontMetrics metrics(words.font);
    const int line = metrics.height();
    // Width is the words plus 8 px, at least 48; height is 26 px for the cross plus a text line
    // plus 2, capped at the picture's height minus 4. A 14 px line gives a 42 px plate.
    QRect plate(0, 0, std::max(metrics.horizontalAdvance(words.text) + 8, 48),
                std::min(26 + line + 2, picture.height() - 4));
    plate.moveCenter(picture.center());
    pill(p, plate, QColor(0, 0, 0, 178), 3);
    p.setPen(Theme::error());
    p.setFont(uiFont(20, QFont::Black));
    // The cross fills the plate above the last text line; the words take that last line, 1 px
    // above the plate's bottom.
    p.drawText(QRect(plate.x(), plate.y(), plate.width(), plate.height() - line), Qt::AlignCenter, "✕");
    p.setFont(words.font);
    p.drawText(QRect(plate.x(), plate.bottom() - line - 1, plate.width(), line), Qt::AlignCenter, words.text);
}

// A cell's picture and name strip inside its frame.
struct CellLayout {
    QRect frame, content, picture, strip, border;
    CellLayout(const QRect &r, const GridMetrics &m) {
        frame = r;
        content = r.adjusted(2, 2, -2, -2);
        // The picture is thumbWidth wide, centred across the content; the picture and 18 px strip
        // are centred as a block vertically. With rowHeight 100 the content is 96 tall, the
        // picture 78 and the strip 18, so the block fills it and top equals content.y().
        int x = content.x() + (content.width() - m.thumbWidth) / 2;
        int pictureHeight = m.rowHeight - 22;
        int top = content.y() + (content.height() - pictureHeight - 18) / 2;
        picture = QRect(x, top, m.thumbWidth, pictureHeight);
        strip = QRect(x, picture.bottom() + 1, m.thumbWidth, 18);
        // One pixel inside the cell, for strokes drawn inward with strokeInside.
        border = r.adjusted(1, 1, -1, -1);
    }
};

} // namespace

// ---- Cell drag payload ---------------------------------------------------------------------------------------

namespace CellDrag {

std::string payload(const CellRef &cell) {
    // Layout: prefix, then the layer id and column id in upper case joined by a colon; parse below
    // reads exactly this back.
    return std::string(prefix) + cell.layerId.toUpperString() + ":" + cell.columnId.toUpperString();
}

std::optional<CellRef> parse(std::string_view text) {
    // Text without the prefix is not a cell drag, so other text drops yield nothing here.
    if (text.substr(0, prefix.size()) != prefix)
        return std::nullopt;
    text.remove_prefix(prefix.size());
    std::vector<std::string_view> pieces;
    // The rest is split at colons with empty pieces dropped, so a doubled or trailing colon is
    // tolerated; exactly two pieces must remain and each must parse as a Uuid, else nullopt.
    while (!text.empty()) {
        auto colon = text.find(':');
        auto piece = text.substr(0, colon);
        if (!piece.empty())
            pieces.push_back(piece);
        if (colon == std::string_view::npos)
            break;
        text.remove_prefix(colon + 1);
    }
    if (pieces.size() != 2)
        return std::nullopt;
    auto layer = Uuid::parse(pieces[0]);
    auto column = Uuid::parse(pieces[1]);
    if (!layer || !column)
        return std::nullopt;
    return CellRef(*layer, *column);
}

QStringList sortedPaths(QStringList paths) {
    // Stable sort under the natural order of InputPaths, so paths it rates equal keep the order
    // they were dropped in; each comparison converts both strings to std::string.
    std::stable_sort(paths.begin(), paths.end(), [](const QString &a, const QString &b) {
        return InputPaths::naturalLess(a.toStdString(), b.toStdString());
    });
    return paths;
}

} // namespace CellDrag

// ---- Menus -------------------------------------------------------------------------------------------------

namespace GridMenus {

namespace {
// The connection uses the menu as its context object, so it is cut when the menu is deleted; run
// is moved into the slot, and a disabled action shows greyed and cannot trigger.
QAction *item(QMenu *menu, const QString &title, std::function<void()> run, bool enabled = true) {
    QAction *action = menu->addAction(title);
    action->setEnabled(enabled);
    QObject::connect(action, &QAction::triggered, menu, [run = std::move(run)] { run(); });
    return action;
}

// The check state is set once from `on` at build time; menus here are rebuilt on each request, so
// it reflects the model when the menu opens.
QAction *checked(QMenu *menu, const QString &title, bool on, std::function<void()> run) {
    QAction *action = item(menu, title, std::move(run));
    action->setCheckable(true);
    action->setChecked(on);
    return action;
}

// A 14 px rounded square in the option's ARGB colour; a string colorFromArgb cannot parse falls
// back to mid grey.
QIcon swatch(const std::string &colour) {
    QPixmap pixmap(14, 14);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(colorFromArgb(colour).value_or(QColor(128, 128, 128)));
    p.drawRoundedRect(QRectF(0, 0, 14, 14), 2, 2);
    return QIcon(pixmap);
}
} // namespace

// An empty cell gets only the two ways to fill it; a filled cell gets fire, options, edits and
// removal. Entries that change the cell's content or fire it are disabled while its layer is
// locked.
QMenu *cell(CompositionViewModel &grid, const std::shared_ptr<CompositionCellViewModel> &cell, QWidget *parent) {
    auto *menu = new QMenu(parent);
    bool lockedLayer = cell->layerLocked();
    // Slots capture the view model by pointer and the cell by shared_ptr, so the cell view model
    // stays alive as long as the menu's connections do.
    CompositionViewModel *g = &grid;
    if (!cell->item()) {
        item(
            menu, "Escolher input…", [g, cell] { g->pickInput(cell); }, !lockedLayer);
        item(
            menu, "Cartão de teste", [g, cell] { g->putTestCard(cell); }, !lockedLayer);
        return menu;
    }
    item(
        menu, "Disparar",
        [g, cell] {
            // The grid's lock is checked when the entry is chosen, not when the menu is built, so
            // a lock set while the menu is open still stops the fire.
            if (!g->locked())
                g->reportFire(g->host().engine().triggerCell(cell->layerId, cell->columnId, byOperator));
        },
        !lockedLayer);
    // The separate select entry is added only while the grid's clickFires setting is on.
    if (grid.clickFires())
        item(menu, "Selecionar", [g, cell] { g->select(cell); });
    menu->addSeparator();
    QMenu *modes = menu->addMenu("Modo");
    // One checkable entry per play mode, checked where it equals the cell's current mode.
    for (auto mode : CompositionOptions::playModes)
        checked(modes, qs(CompositionOptions::playModeLabel(mode)), cell->playMode() == mode,
                [g, cell, mode] { g->setPlayMode(cell, std::string(mode)); });
    QMenu *triggers = menu->addMenu("Disparo");
    for (auto trigger : CompositionOptions::triggers)
        checked(triggers, qs(CompositionOptions::triggerLabel(trigger)), cell->trigger() == trigger,
                [g, cell, trigger] { g->setTrigger(cell, std::string(trigger)); });
    QMenu *autopilot = menu->addMenu("Autopilot");
    // "Da camada" is checked when the cell has no autopilot of its own; choosing it stores
    // nullopt.
    checked(autopilot, "Da camada", !cell->autopilot(), [g, cell] { g->setCellAutopilot(cell, std::nullopt); });
    checked(autopilot, "Não fazer nada", cell->autopilot() == std::string(CompositionOptions::autopilotOff),
            [g, cell] { g->setCellAutopilot(cell, std::string(CompositionOptions::autopilotOff)); });
    // These three modes are listed by hand; the layer menu below walks
    // CompositionOptions::autopilots instead.
    for (auto mode :
         {CompositionOptions::autopilotNext, CompositionOptions::autopilotRandom, CompositionOptions::autopilotFirst})
        checked(autopilot, qs(CompositionOptions::autopilotLabel(mode)), cell->autopilot() == std::string(mode),
                [g, cell, mode] { g->setCellAutopilot(cell, std::string(mode)); });
    QMenu *colours = menu->addMenu("Cor");
    checked(colours, "Nenhuma", !cell->color(), [g, cell] { g->setColor(cell, std::nullopt); });
    for (auto colour : CompositionOptions::colors) {
        // The stored colour and the option are compared without regard to case, so a differently
        // cased ARGB string still checks its entry.
        bool on = cell->color() && QString::fromStdString(*cell->color()).compare(qs(colour), Qt::CaseInsensitive) == 0;
        QAction *a = checked(colours, qs(colour), on, [g, cell, colour] { g->setColor(cell, std::string(colour)); });
        a->setIcon(swatch(std::string(colour)));
    }
    item(menu, "Renomear…", [g, cell] { g->renameCell(cell); });
    menu->addSeparator();
    QAction *edit = item(menu, "Editar clipe (IN/OUT)…", [g, cell] { g->editClip(cell); });
    // Qt menus show action tooltips only when the menu's toolTipsVisible is on; the text comes
    // from CompositionText::trimNote.
    edit->setToolTip(qs(CompositionText::trimNote));
    item(menu, "Ajustar tamanho / crop…", [g, cell] { g->adjust(cell); });
    // Conversion is offered only when ProjectFormat::canConvert accepts the model and the file is
    // present; it is disabled while the item shows a conversion text.
    if (ProjectFormat::canConvert(*cell->item()->model) && !cell->item()->isMissing())
        item(
            menu, "Converter para o formato do projeto…", [g, cell] { g->convert(cell); },
            !cell->item()->conversionText());
    item(
        menu, "Substituir input…", [g, cell] { g->pickInput(cell); }, !lockedLayer);
    menu->addSeparator();
    item(
        menu, "Remover da célula", [g, cell] { g->clearCell(cell, false); }, !lockedLayer);
    // The second removal, whose true argument also removes the input from the project, appears
    // only when canRemoveInput allows it.
    if (grid.canRemoveInput(*cell))
        item(
            menu, "Remover da célula e o input do projeto", [g, cell] { g->clearCell(cell, true); }, !lockedLayer);
    return menu;
}

QMenu *layer(CompositionViewModel &grid, const std::shared_ptr<CompositionLayerViewModel> &layer,
             const GridViewHooks &hooks, QWidget *parent) {
    auto *menu = new QMenu(parent);
    CompositionViewModel *g = &grid;
    // The layer list is read once here; the move entries' enabled states depend on it and are
    // fixed for the menu's life.
    const auto &layers = grid.layers();
    item(menu, "Renomear…", [g, layer] { g->renameLayer(layer); });
    menu->addSeparator();
    item(menu, "Inserir camada acima", [g, layer] { g->insertLayer(layer, true); });
    item(menu, "Inserir camada abaixo", [g, layer] { g->insertLayer(layer, false); });
    item(menu, "Duplicar", [g, layer] { g->duplicateLayer(layer); });
    // Moving up is disabled for the first layer and down for the last; the empty() test keeps
    // front() and back() off an empty list.
    item(
        menu, "Mover ▲", [g, layer] { g->moveLayer(layer, -1); }, layers.empty() || layers.front() != layer);
    item(
        menu, "Mover ▼", [g, layer] { g->moveLayer(layer, 1); }, layers.empty() || layers.back() != layer);
    menu->addSeparator();
    item(
        menu, "Limpar células", [g, layer] { g->clearLayer(layer); }, !layer->locked());
    // Removing is disabled when fewer than two layers remain, so the grid keeps at least one.
    item(
        menu, "Remover camada", [g, layer] { g->removeLayer(layer); }, layers.size() >= 2);
    menu->addSeparator();
    checked(menu, "Ignorar disparo de coluna", layer->ignoreColumnTrigger(),
            [g, layer] { g->toggleIgnoreColumn(layer); });
    checked(menu, "Bloquear", layer->locked(), [g, layer] { g->toggleLock(layer); });
    QMenu *autopilot = menu->addMenu("Autopilot");
    // The action group, owned by the submenu, makes the mode entries exclusive; the "when" entries
    // get a group of their own.
    auto *modes = new QActionGroup(autopilot);
    for (auto mode : CompositionOptions::autopilots) {
        QAction *a = checked(
            autopilot, qs(CompositionOptions::autopilotLabel(mode)), layer->autopilot() == mode, [g, layer, mode] {
                // Each choice keeps the other two autopilot settings, read from the layer at the
                // moment it is chosen.
                g->setLayerAutopilot(layer, std::string(mode), layer->autopilotWhen(), layer->autopilotAfter());
            });
        modes->addAction(a);
    }
    autopilot->addSeparator();
    auto *whens = new QActionGroup(autopilot);
    for (auto when : CompositionOptions::autopilotWhens) {
        QAction *a =
            checked(autopilot, qs(CompositionOptions::autopilotWhenLabel(when)), layer->autopilotWhen() == when,
                    [g, layer, when] {
                        g->setLayerAutopilot(layer, layer->autopilot(), std::string(when), layer->autopilotAfter());
                    });
        whens->addAction(a);
    }
    // askText is copied into the slot; when the hook is empty the N entry does nothing.
    auto ask = hooks.askText;
    item(autopilot, "N = " + QString::number(layer->autopilotAfter()) + "…", [g, layer, ask] {
        if (!ask)
            return;
        ask("Autopilot", "N (voltas ou segundos, 1 ou mais)", QString::number(layer->autopilotAfter()),
            [g, layer](const QString &text) {
                bool ok = false;
                // Trimmed text is read in base 10; non-numbers and values below 1 are ignored, and
                // larger values are cut to 9999, so "20000" stores 9999. Reading as qlonglong lets
                // entries past int's range reach that cap.
                qlonglong n = text.trimmed().toLongLong(&ok, 10);
                if (!ok || n < 1)
                    return;
                g->setLayerAutopilot(layer, layer->autopilot(), layer->autopilotWhen(),
                                     int(std::min<qlonglong>(n, 9999)));
            });
    });
    return menu;
}

QMenu *column(CompositionViewModel &grid, const std::shared_ptr<CompositionColumnViewModel> &column, QWidget *parent) {
    auto *menu = new QMenu(parent);
    CompositionViewModel *g = &grid;
    // The column list is read once for the enabled states below, as in the layer menu.
    const auto &columns = grid.columns();
    item(menu, "Disparar coluna", [g, column] {
        if (!g->locked())
            g->report(g->host().engine().triggerColumn(column->id, byOperator));
    });
    menu->addSeparator();
    item(menu, "Renomear…", [g, column] { g->renameColumn(column); });
    item(menu, "Inserir antes", [g, column] { g->insertColumn(column, false); });
    item(menu, "Inserir depois", [g, column] { g->insertColumn(column, true); });
    item(menu, "Duplicar", [g, column] { g->duplicateColumn(column); });
    item(
        menu, "Mover ◀", [g, column] { g->moveColumn(column, -1); }, columns.empty() || columns.front() != column);
    item(
        menu, "Mover ▶", [g, column] { g->moveColumn(column, 1); }, columns.empty() || columns.back() != column);
    // The tab submenus appear only with two or more tabs and list every tab but the shown one;
    // moving is disabled while fewer than two columns are listed.
    if (grid.tabs().size() >= 2) {
        QMenu *move = menu->addMenu("Mover para a aba");
        move->setEnabled(columns.size() >= 2);
        QMenu *copy = menu->addMenu("Copiar para a aba");
        for (const auto &tab : grid.tabs()) {
            if (tab->isShown())
                continue;
            QString title = QString::fromStdString(CompositionText::tabTitle(tab->name(), tab->number()));
            // The tab's id is copied into the slots rather than the tab pointer.
            Uuid id = tab->id;
            item(move, title, [g, column, id] { g->moveColumnToTab(column, id); });
            item(copy, title, [g, column, id] { g->copyColumnToTab(column, id); });
        }
    }
    menu->addSeparator();
    // Clearing is disabled for an empty column; removal needs at least two columns.
    item(
        menu, "Limpar coluna", [g, column] { g->clearColumn(column); }, !column->isEmpty());
    item(
        menu, "Remover coluna", [g, column] { g->removeColumn(column); }, columns.size() >= 2);
    return menu;
}

QMenu *tab(CompositionViewModel &grid, const std::shared_ptr<CompositionTabViewModel> &tab, QWidget *parent) {
    auto *menu = new QMenu(parent);
    CompositionViewModel *g = &grid;
    const auto &tabs = grid.tabs();
    item(menu, "Renomear…", [g, tab] { g->renameTab(tab); });
    item(menu, "Duplicar aba", [g, tab] { g->duplicateTab(tab); });
    // The same first/last rule as layers and columns keeps the end tabs from moving outward.
    item(
        menu, "Mover para a esquerda", [g, tab] { g->moveTab(tab, -1); }, tabs.empty() || tabs.front() != tab);
    item(
        menu, "Mover para a direita", [g, tab] { g->moveTab(tab, 1); }, tabs.empty() || tabs.back() != tab);
    menu->addSeparator();
    item(
        menu, "Remover aba…", [g, tab] { g->removeTab(tab); }, tabs.size() >= 2);
    return menu;
}

} // namespace GridMenus

// ---- The grid frame ---------------------------------------------------------------------------------------

namespace {
class Rule : public QWidget {
public:
    // A 1 px divider: fixed height for a horizontal line, fixed width for a vertical one, painted
    // in the border colour.
    Rule(bool horizontal, QWidget *parent) : QWidget(parent) {
        if (horizontal)
            setFixedHeight(1);
        else
            setFixedWidth(1);
    }

protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), Theme::border()); }
};
} // namespace

// Stacks, inside 1 px margins and without spacing: the tab strip, a rule, a 26 px band of corner,
// vertical rule and column headers, another rule, and the body taking the rest.
CompositionGridView::CompositionGridView(CompositionViewModel &grid, GridViewHooks hooks, QWidget *parent)
    : QWidget(parent), grid_(grid), hooks_(std::move(hooks)) {
    setObjectName("compositionGrid");
    setAcceptDrops(true);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(1, 1, 1, 1);
    column->setSpacing(0);
    tabs_ = new GridTabStrip(grid, this);
    column->addWidget(tabs_);
    column->addWidget(new Rule(true, this));
    auto *band = new QWidget(this);
    band->setFixedHeight(26);
    auto *bandRow = new QHBoxLayout(band);
    bandRow->setContentsMargins(0, 0, 0, 0);
    bandRow->setSpacing(0);
    corner_ = new GridCorner(grid, band);
    bandRow->addWidget(corner_);
    bandRow->addWidget(new Rule(false, band));
    // body_ is null until the body exists; GridColumnStrip::headerRect reads owner_.body() and
    // uses a zero scroll offset while it is null.
    body_ = nullptr;
    columnsStrip_ = new GridColumnStrip(grid, *this, band);
    bandRow->addWidget(columnsStrip_, 1);
    column->addWidget(band);
    column->addWidget(new Rule(true, this));
    body_ = new GridBody(grid, *this, this);
    column->addWidget(body_, 1);
    // The tab strip and column headers repaint on every view change; the corner and body subscribe
    // to viewChanged themselves.
    watch(this, grid_.viewChanged, [this] {
        tabs_->update();
        columnsStrip_->update();
    });
    // Header positions subtract the body's horizontal scroll, so the strip repaints on each scroll
    // step to stay aligned with the cells under it.
    connect(body_->horizontalScrollBar(), &QScrollBar::valueChanged, columnsStrip_,
            [this] { columnsStrip_->update(); });
}

CompositionGridView::~CompositionGridView() = default;

void CompositionGridView::paintEvent(QPaintEvent *) {
    paintFace(this, Theme::panel(), Theme::border());
}

// Files dropped beside the cells: a project opens; media files are pointed at the cells.
void CompositionGridView::dragEnterEvent(QDragEnterEvent *event) {
    // Only an unlocked grid with at least one local file in the drag accepts it here.
    if (grid_.locked() || filePaths(event->mimeData()).isEmpty())
        return event->ignore();
    event->acceptProposedAction();
}

void CompositionGridView::dropEvent(QDropEvent *event) {
    // Paths are naturally sorted; the first project file found ends the drop, opening it only when
    // both hooks exist and confirmDiscard returns true. A drop without a project file only posts
    // the dropOnCell status.
    QStringList paths = CellDrag::sortedPaths(filePaths(event->mimeData()));
    if (grid_.locked() || paths.isEmpty())
        return event->ignore();
    // The drop is accepted before the project check, so it counts as taken even when
    // confirmDiscard answers false.
    event->acceptProposedAction();
    for (const QString &path : paths)
        if (isProjectPath(path)) {
            if (hooks_.confirmDiscard && hooks_.confirmDiscard() && hooks_.openProject)
                hooks_.openProject(path.toStdString());
            return;
        }
    grid_.host().setStatus(std::string(CompositionText::dropOnCell));
}

// ---- Tab strip -----------------------------------------------------------------------------------------------

GridTabStrip::GridTabStrip(CompositionViewModel &grid, QWidget *parent) : QWidget(parent), grid_(grid) {
    setFixedHeight(24);
    setMouseTracking(true);
}

QSize GridTabStrip::sizeHint() const {
    // The fixed 24 px height matches setFixedHeight; 400 is only the preferred width.
    return {400, 24};
}

// Tabs are laid out left to right from x 4, each its bold title width plus 20, plus 12 more for an
// on-air dot, with 2 px between. Titles 50 and 60 px wide, the first on air, give tab 0 at x 4, 82
// wide, and tab 1 at x 88, 80 wide. An index past the end returns an empty rect.
QRect GridTabStrip::tabRect(int index) const {
    QFont bold = uiFont(11, QFont::Bold);
    QFontMetrics fm(bold);
    int x = 4;
    const auto &tabs = grid_.tabs();
    for (int i = 0; i < int(tabs.size()); ++i) {
        const auto &tab = tabs[std::size_t(i)];
        QString title = QString::fromStdString(CompositionText::tabTitle(tab->name(), tab->number()));
        int w = fm.horizontalAdvance(title) + 20 + (tab->isOnAir() ? 12 : 0);
        if (i == index)
            return QRect(x, 2, w, height() - 4);
        x += w + 2;
    }
    return {};
}

QRect GridTabStrip::addRect() const {
    int n = int(grid_.tabs().size());
    QRect last = n ? tabRect(n - 1) : QRect(0, 2, 0, 20);
    QFontMetrics fm(uiFont(11, QFont::DemiBold));
    // Its width is the label's advance plus 8 px either side; the label is the same text
    // paintEvent draws.
    return QRect(last.right() + 7, 3, fm.horizontalAdvance("＋ Aba") + 16, 18);
}

// A linear scan calling tabRect per tab, so the cost grows with the square of the tab count; -1
// when the point is on no tab.
int GridTabStrip::tabAt(const QPoint &point) const {
    for (int i = 0; i < int(grid_.tabs().size()); ++i)
        if (tabRect(i).contains(point))
            return i;
    return -1;
}

void GridTabStrip::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), Theme::panel());
    const auto &tabs = grid_.tabs();
    for (int i = 0; i < int(tabs.size()); ++i) {
        const auto &tab = *tabs[std::size_t(i)];
        QRect r = tabRect(i);
        // The shown tab gets the selection fill, a bold title and, below, a 2 px underline in the
        // preview colour.
        pill(p, r, tab.isShown() ? Theme::selection() : Theme::panel2(), 3);
        int x = r.x() + 10;
        // An on-air tab gets a dot before its title, and the title shifts 12 px right, matching
        // the extra width in tabRect.
        if (tab.isOnAir()) {
            p.setPen(Theme::program());
            p.setFont(uiFont(9));
            p.drawText(QRect(x, r.y(), 10, r.height()), Qt::AlignVCenter, "●");
            x += 12;
        }
        p.setPen(tab.isShown() ? Theme::text() : Theme::muted());
        p.setFont(uiFont(11, tab.isShown() ? QFont::Bold : QFont::DemiBold));
        p.drawText(QRect(x, r.y(), r.right() - x, r.height()), Qt::AlignVCenter,
                   QString::fromStdString(CompositionText::tabTitle(tab.name(), tab.number())));
        if (tab.isShown())
            p.fillRect(QRect(r.x(), r.bottom() - 1, r.width(), 2), Theme::preview());
    }
    buttonFace(p, addRect(), "＋ Aba", Theme::panel2(), Theme::border(), Theme::text(), uiFont(11, QFont::DemiBold));
}

void GridTabStrip::mousePressEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton)
        return;
    // The add button is tested first; it is a separate rect from any tab.
    if (addRect().contains(event->position().toPoint())) {
        grid_.addTab();
        return;
    }
    int index = tabAt(event->position().toPoint());
    if (index < 0)
        return;
    auto tab = grid_.tabs()[std::size_t(index)];
    // When headerClick answers true for this tab's key the press renames the tab instead of
    // showing it; the "t:", "c:" and "l:" prefixes keep tab, column and layer keys apart.
    if (grid_.headerClick("t:" + tab->id.toUpperString())) {
        grid_.renameTab(tab);
        return;
    }
    grid_.showTab(tab);
}

void GridTabStrip::contextMenuEvent(QContextMenuEvent *event) {
    int index = tabAt(event->pos());
    if (index < 0)
        return;
    QMenu *menu = GridMenus::tab(grid_, grid_.tabs()[std::size_t(index)], this);
    popUp(menu, event->globalPos());
}

bool GridTabStrip::event(QEvent *event) {
    // Tooltips are answered here and the event marked handled, so the tip depends on the part
    // under the pointer rather than one widget-wide text.
    if (event->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(event);
        QString tip;
        if (addRect().contains(help->pos()))
            tip = qs(CompositionText::addTabTip);
        else if (int index = tabAt(help->pos()); index >= 0)
            tip = grid_.tabs()[std::size_t(index)]->isOnAir()
                      ? qs(CompositionText::tabOnAirTip) + "\n" + qs(CompositionText::tabTip)
                      : qs(CompositionText::tabTip);
        showTip(help, tip, this);
        return true;
    }
    return QWidget::event(event);
}

// ---- Corner -------------------------------------------------------------------------------------------------

GridCorner::GridCorner(CompositionViewModel &grid, QWidget *parent) : QWidget(parent), grid_(grid) {
    // Fixed to GridBody::headerWidth so the column headers beside it start where the cells start
    // below.
    setFixedSize(GridBody::headerWidth, 26);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(6, 0, 6, 0);
    row->setSpacing(4);
    auto *add = new DVButton("＋ Camada", this);
    dvButton(add, Theme::panel2(), Theme::border(), Theme::text(), QMargins(8, 1, 8, 1), 20);
    add->setFont(uiFont(12, QFont::DemiBold));
    add->setToolTip(QString("Uma camada nova no topo da grade (no máximo %1)").arg(CompositionOptions::maxLayers));
    connect(add, &QPushButton::clicked, this, [this] { grid_.addLayer(std::nullopt); });
    add_ = add;
    row->addWidget(add);
    size_ = new PlainLabel(this);
    size_->setFont(uiFont(10));
    setForeground(size_, Theme::muted());
    row->addWidget(size_);
    row->addStretch(1);
    options_ = new QToolButton(this);
    options_->setText("⚙");
    options_->setFont(uiFont(14));
    options_->setAutoRaise(true);
    options_->setToolTip("Camadas, colunas, tamanho das células, clique simples, tempo");
    connect(options_, &QToolButton::clicked, this,
            [this] { popUp(optionsMenu(this), options_->mapToGlobal(QPoint(0, options_->height()))); });
    row->addWidget(options_);
    // Refreshed on every view change and once now, so the count is right before the first change.
    watch(this, grid_.viewChanged, [this] { refresh(); });
    refresh();
}

void GridCorner::refresh() {
    // Shown as layers × columns.
    QString text = QString("%1 × %2").arg(grid_.layers().size()).arg(grid_.columns().size());
    // Text and tip are set only when they differ, since viewChanged fires on every tick of a
    // playing cell.
    if (size_->text() != text)
        size_->setText(text);
    QString tip = QString::fromStdString(grid_.summary());
    if (size_->toolTip() != tip)
        size_->setToolTip(tip);
}

QMenu *GridCorner::optionsMenu(QWidget *parent) {
    auto *menu = new QMenu(parent);
    CompositionViewModel *g = &grid_;
    connect(menu->addAction("＋ Camada no topo"), &QAction::triggered, menu, [g] { g->addLayer(std::nullopt); });
    connect(menu->addAction("＋ Coluna no fim"), &QAction::triggered, menu, [g] { g->addColumn(); });
    menu->addSeparator();
    QMenu *sizes = menu->addMenu("Tamanho das células");
    auto *group = new QActionGroup(sizes);
    // Three exclusive sizes; each slot keeps its letter as its own std::string.
    for (auto [letter, title] : {std::pair{"P", "P (pequeno)"}, {"M", "M (médio)"}, {"G", "G (grande)"}}) {
        QAction *a = sizes->addAction(QString::fromUtf8(title));
        a->setCheckable(true);
        a->setChecked(grid_.cellSize() == letter);
        group->addAction(a);
        std::string value = letter;
        connect(a, &QAction::triggered, menu, [g, value] { g->setCellSize(value); });
    }
    QAction *fires = menu->addAction("Clique simples dispara");
    fires->setCheckable(true);
    fires->setChecked(grid_.clickFires());
    // triggered(bool) carries the new check state, passed straight to the setter.
    connect(fires, &QAction::triggered, menu, [g](bool on) { g->setClickFires(on); });
    QAction *elapsed = menu->addAction("Mostrar tempo decorrido (em vez do restante)");
    elapsed->setCheckable(true);
    elapsed->setChecked(grid_.showElapsed());
    connect(elapsed, &QAction::triggered, menu, [g](bool on) { g->setShowElapsed(on); });
    menu->addSeparator();
    // Eject all checks the lock when chosen, like the fire entries.
    connect(menu->addAction("Ejetar tudo"), &QAction::triggered, menu, [g] {
        if (!g->locked())
            g->report(g->host().engine().ejectAll(byOperator));
    });
    return menu;
}

void GridCorner::paintEvent(QPaintEvent *) {
    QPainter(this).fillRect(rect(), Theme::panel());
}

// ---- Column headers ----------------------------------------------------------------------------------------

GridColumnStrip::GridColumnStrip(CompositionViewModel &grid, CompositionGridView &owner, QWidget *parent)
    : QWidget(parent), grid_(grid), owner_(owner) {
    setMouseTracking(true);
}

QRect GridColumnStrip::headerRect(int index) const {
    // Index times cellWidth, less the body's horizontal scroll. The strip starts right after the
    // corner and its 1 px rule, which is where the body's cells start (headerWidth + 1), so the
    // two line up.
    int w = grid_.metrics().cellWidth;
    int offset = owner_.body() ? owner_.body()->scrollX() : 0;
    return QRect(index * w - offset, 0, w, height());
}

QRect GridColumnStrip::fireRect(int index) const {
    QRect r = headerRect(index);
    // A 16×18 fire button 3 px in from the header's left, centred vertically.
    return QRect(r.x() + 3, (height() - 18) / 2, 16, 18);
}

namespace {
// Shared by the add button's painting and by trailingSpace, so the reserved width fits the label.
const QString addColumnTitle = QStringLiteral("＋ Coluna");
QFont addColumnFont() {
    return uiFont(12, QFont::DemiBold);
}
} // namespace

// As wide as the label with 8 px either side.
FittedLabel GridBody::missingFileLabel(int pictureWidth) {
    // room is the picture width less the plate's 2 px margin each side and its own 4 px padding
    // each side: a 120 px picture leaves 108. Sizes 9, 8 and 7 are tried in turn; if none fits,
    // the 7 pt text is elided to room and marked not whole.
    const QString words = qs(CompositionText::missingFile);
    const int room = pictureWidth - 4 - 8; // the plate's margin on the picture and its own padding
    for (int size : {9, 8, 7}) {
        const QFont font = uiFont(size, QFont::Bold);
        if (QFontMetrics(font).horizontalAdvance(words) <= room)
            return {font, words, true};
    }
    const QFont smallest = uiFont(7, QFont::Bold);
    return {smallest, QFontMetrics(smallest).elidedText(words, Qt::ElideRight, room), false};
}

int GridBody::trailingSpace() {
    // Computed on first use and kept: the add-column label's width plus 16 padding plus 8 margin,
    // at least 80. updateRanges adds it after the last column so the add button can be scrolled
    // to.
    static const int space = std::max(80, QFontMetrics(addColumnFont()).horizontalAdvance(addColumnTitle) + 16 + 8);
    return space;
}

QRect GridColumnStrip::addRect() const {
    // The add button stands where a header at index columns.size() would, so it scrolls with the
    // columns; it takes trailingSpace less 8, offset 4 px.
    QRect r = headerRect(int(grid_.columns().size()));
    return QRect(r.x() + 4, (height() - 20) / 2, GridBody::trailingSpace() - 8, 20);
}

int GridColumnStrip::columnAt(const QPoint &point) const {
    for (int i = 0; i < int(grid_.columns().size()); ++i)
        if (headerRect(i).contains(point))
            return i;
    return -1;
}

void GridColumnStrip::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), Theme::panel());
    const auto &columns = grid_.columns();
    for (int i = 0; i < int(columns.size()); ++i) {
        QRect r = headerRect(i);
        // Headers wholly off the strip are skipped; the rest are clipped by the widget.
        if (r.right() < 0 || r.left() > width())
            continue;
        const auto &c = *columns[std::size_t(i)];
        p.fillRect(r, c.isSelected() ? Theme::selection() : Theme::panel());
        bool empty = c.isEmpty();
        // Empty columns show a square in plain colours; filled ones a play triangle with a
        // program-coloured border on a dark red fill.
        buttonFace(p, fireRect(i), empty ? "■" : "▶", empty ? Theme::panel2() : QColor(58, 42, 42),
                   empty ? Theme::border() : Theme::program(), Theme::text(), uiFont(10, QFont::Bold));
        int right = r.right() - 3;
        // The current column gets a dot at the right, and its title ends 13 px earlier to leave
        // room.
        if (c.isCurrent()) {
            p.setPen(Theme::program());
            p.setFont(uiFont(10));
            p.drawText(QRect(right - 10, r.y(), 10, r.height()), Qt::AlignCenter, "●");
            right -= 13;
        }
        QRect title(fireRect(i).right() + 4, r.y(), right - fireRect(i).right() - 4, r.height());
        p.setPen(c.isSelected() ? Theme::text() : Theme::muted());
        QFont f = uiFont(11, c.isSelected() ? QFont::Bold : QFont::DemiBold);
        p.setFont(f);
        p.drawText(title, Qt::AlignVCenter | Qt::AlignLeft, elideRight(QFontMetrics(f), c.headerText(), title.width()));
        if (c.isSelected())
            p.fillRect(QRect(r.x(), r.bottom() - 2, r.width(), 3), Theme::preview());
        // A 1 px border line on each header's right edge separates neighbours.
        p.fillRect(QRect(r.right(), r.y(), 1, r.height()), Theme::border());
    }
    buttonFace(p, addRect(), addColumnTitle, Theme::panel2(), Theme::border(), Theme::text(), addColumnFont());
}

void GridColumnStrip::mousePressEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton)
        return;
    QPoint point = event->position().toPoint();
    if (addRect().contains(point)) {
        grid_.addColumn();
        return;
    }
    int index = columnAt(point);
    if (index < 0)
        return;
    auto column = grid_.columns()[std::size_t(index)];
    // The fire button fires the column unless the grid is locked, and never selects it.
    if (fireRect(index).contains(point)) {
        if (!grid_.locked())
            grid_.report(grid_.host().engine().triggerColumn(column->id, byOperator));
        return;
    }
    // As with tabs, headerClick decides between renaming and selecting the whole column.
    if (grid_.headerClick("c:" + column->id.toUpperString())) {
        grid_.renameColumn(column);
        return;
    }
    grid_.selectWholeColumn(column);
}

void GridColumnStrip::contextMenuEvent(QContextMenuEvent *event) {
    int index = columnAt(event->pos());
    if (index < 0)
        return;
    QMenu *menu = GridMenus::column(grid_, grid_.columns()[std::size_t(index)], this);
    popUp(menu, event->globalPos());
}

bool GridColumnStrip::event(QEvent *event) {
    if (event->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(event);
        QString tip;
        if (addRect().contains(help->pos())) {
            tip = QString("Uma coluna nova no fim (no máximo %1)").arg(CompositionOptions::maxColumns);
        } else if (int index = columnAt(help->pos()); index >= 0) {
            const auto &c = *grid_.columns()[std::size_t(index)];
            if (fireRect(index).contains(help->pos())) {
                if (c.isEmpty()) {
                    tip = qs(CompositionText::emptyColumnTip);
                } else {
                    tip = QString("Dispara a coluna %1: cada camada toca a sua célula dela").arg(c.number());
                    // Columns 1 to 9 get the text returned by the hint hook for
                    // "CompositionColumn" plus the number appended to the tip.
                    if (c.number() >= 1 && c.number() <= 9 && owner_.hooks().hint)
                        tip += owner_.hooks().hint("CompositionColumn" + std::to_string(c.number()));
                }
            } else {
                tip = "Clique: a coluna inteira no preview (não dispara); duplo-clique renomeia";
            }
        }
        showTip(help, tip, this);
        return true;
    }
    return QWidget::event(event);
}

// ---- Body: layer headers and cells ---------------------------------------------------------------------------

GridBody::GridBody(CompositionViewModel &grid, CompositionGridView &owner, QWidget *parent)
    : QAbstractScrollArea(parent), grid_(grid), owner_(owner) {
    // A scroll area with no inner widget: ranges are set by hand in updateRanges and everything is
    // painted on the viewport from the scrollbar values.
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    viewport()->setAcceptDrops(true);
    viewport()->setMouseTracking(true);
    viewport()->setAutoFillBackground(false);
    setAcceptDrops(true);
    // These animations move the scrollbars' value over 120 ms with an easing that slows at the
    // end; scrollTo drives them.
    hAnim_ = new QPropertyAnimation(horizontalScrollBar(), "value", this);
    vAnim_ = new QPropertyAnimation(verticalScrollBar(), "value", this);
    for (auto *a : {hAnim_, vAnim_}) {
        a->setDuration(120);
        a->setEasingCurve(QEasingCurve::OutCubic);
    }
    // Each view change re-checks the watched inputs, resets ranges and repaints; a scroll request
    // is followed once, recognised as new by its serial.
    watch(this, grid_.viewChanged, [this] {
        watchInputs();
        updateRanges();
        viewport()->update();
        const auto &request = grid_.scrollRequest();
        if (request && request->serial != lastSerial_) {
            lastSerial_ = request->serial;
            scrollTo(request);
        }
    });
    // A request already present at creation is marked as seen, so it is not replayed by the first
    // view change.
    if (grid_.scrollRequest())
        lastSerial_ = grid_.scrollRequest()->serial;
    watchInputs();
    updateRanges();
}

GridBody::~GridBody() {
    // Cancelling each token stops the inputs' signals calling back into this body.
    for (auto &[item, watched] : inputs_)
        for (auto &token : watched.tokens)
            token.cancel();
}

void GridBody::watchInputs() {
    // The grid changes on every tick of a playing cell; its cells' inputs seldom do.
    std::vector<const MediaItemViewModel *> shown;
    for (const auto &layer : grid_.layers())
        for (const auto &cell : layer->cells())
            if (cell->item())
                shown.push_back(cell->item().get());
    // Nothing to do when the same inputs appear in the same order and none of the watched ones has
    // died; the expiry test catches a new input created at a freed one's address.
    if (shown == shownInputs_ &&
        std::none_of(inputs_.begin(), inputs_.end(), [](const auto &entry) { return entry.second.item.expired(); }))
        return;
    shownInputs_ = std::move(shown);
    // Rebuilt map: an existing watch is kept when its weak pointer still locks to this very input,
    // and moved out of inputs_ so the cancel loop below skips it. An input shown in several cells
    // is watched once.
    std::map<const MediaItemViewModel *, WatchedInput> now;
    for (const auto &layer : grid_.layers())
        for (const auto &cell : layer->cells()) {
            const std::shared_ptr<MediaItemViewModel> &item = cell->item();
            if (!item || now.contains(item.get()))
                continue;
            auto old = inputs_.find(item.get());
            if (old != inputs_.end() && old->second.item.lock() == item) {
                now.emplace(item.get(), std::move(old->second));
                inputs_.erase(old);
                continue;
            }
            // The QPointer lets a late signal find the body gone and do nothing; the raw pointer
            // is only compared in repaintInput.
            QPointer<GridBody> self(this);
            MediaItemViewModel *raw = item.get();
            WatchedInput watched{item, {}};
            // `changed` covers the probe state, the still picture and the error; a live picture is drawn only
            // where there is no still.
            watched.tokens.push_back(item->changed.add([self, raw] {
                if (self)
                    self->repaintInput(raw);
            }));
            // A live picture is drawn only where there is no still, so its changes repaint only
            // then.
            watched.tokens.push_back(item->liveThumbnailChanged.add([self, raw] {
                if (self && raw->thumbnail().isNull())
                    self->repaintInput(raw);
            }));
            now.emplace(raw, std::move(watched));
        }
    // What is left in inputs_ belongs to inputs no longer shown; their subscriptions are cancelled
    // before the map is replaced.
    for (auto &[item, watched] : inputs_)
        for (auto &token : watched.tokens)
            token.cancel();
    inputs_ = std::move(now);
}

// Every cell showing the input is found and only the visible ones are invalidated, so a probe or
// thumbnail change does not repaint the whole grid.
void GridBody::repaintInput(const MediaItemViewModel *item) {
    const auto &m = grid_.metrics();
    const auto &layers = grid_.layers();
    const QRect visible = viewport()->rect();
    for (std::size_t i = 0; i < layers.size(); ++i) {
        const auto &cells = layers[i]->cells();
        for (std::size_t k = 0; k < cells.size(); ++k) {
            if (cells[k]->item().get() != item)
                continue;
            // Same formula as cellRect: with headerWidth 200, cellWidth 120, column 2 and no
            // scroll, x is 200 + 1 + 240 = 441.
            const QRect r(headerWidth + 1 + int(k) * m.cellWidth - horizontalScrollBar()->value(),
                          int(i) * m.rowHeight - verticalScrollBar()->value(), m.cellWidth, m.rowHeight);
            if (r.intersects(visible))
                viewport()->update(r);
        }
    }
}

int GridBody::scrollX() const {
    return horizontalScrollBar()->value();
}

void GridBody::updateRanges() {
    const auto &m = grid_.metrics();
    // The scrollable width is the columns plus trailingSpace for the add button; the visible width
    // leaves out the header column and its 1 px rule. Ten 120 px columns plus 80 make 1280; a 900
    // px viewport with a 200 px header shows 699, so the maximum is 581.
    int cellsWidth = int(grid_.columns().size()) * m.cellWidth + trailingSpace();
    int contentHeight = int(grid_.layers().size()) * m.rowHeight;
    int viewW = std::max(viewport()->width() - headerWidth - 1, 0);
    int viewH = viewport()->height();
    horizontalScrollBar()->setRange(0, std::max(cellsWidth - viewW, 0));
    horizontalScrollBar()->setPageStep(std::max(viewW, 1));
    // Arrow and wheel steps move a quarter cell or a quarter row; a page is the visible extent, at
    // least 1.
    horizontalScrollBar()->setSingleStep(m.cellWidth / 4);
    verticalScrollBar()->setRange(0, std::max(contentHeight - viewH, 0));
    verticalScrollBar()->setPageStep(std::max(viewH, 1));
    verticalScrollBar()->setSingleStep(m.rowHeight / 4);
}

void GridBody::resizeEvent(QResizeEvent *event) {
    QAbstractScrollArea::resizeEvent(event);
    // The base class lays out the viewport first, so the ranges use its new size.
    updateRanges();
}

void GridBody::scrollContentsBy(int, int) {
    // Nothing is pixel-scrolled: every position derives from the scrollbar values, so a full
    // repaint shows the new offset.
    viewport()->update();
}

void GridBody::scrollTo(const std::optional<GridScrollRequest> &request) {
    if (!request)
        return;
    const auto &m = grid_.metrics();
    const auto &columns = grid_.columns();
    const auto &layers = grid_.layers();
    // The column is brought fully into view with the least movement: aligned left when it starts
    // before the view, aligned right when it ends past it. With cellWidth 120, a column at 600,
    // scroll 0 and 500 px visible, the target is 600 + 120 - 500 = 220.
    auto col = std::find_if(columns.begin(), columns.end(), [&](const auto &c) { return c->id == request->columnId; });
    if (col != columns.end()) {
        int left = int(col - columns.begin()) * m.cellWidth;
        int viewW = viewport()->width() - headerWidth - 1;
        int x = horizontalScrollBar()->value();
        int target = x;
        if (left < x)
            target = left;
        else if (left + m.cellWidth > x + viewW)
            target = left + m.cellWidth - viewW;
        // Clamped to the scrollbar's range, and animated only when it differs from the current
        // value.
        target = std::clamp(target, 0, horizontalScrollBar()->maximum());
        if (target != x) {
            hAnim_->stop();
            hAnim_->setStartValue(x);
            hAnim_->setEndValue(target);
            hAnim_->start();
        }
    }
    // Rows move only when the request asks for it; the layer is then brought into view by the same
    // rule as the column.
    if (!request->vertical)
        return;
    auto row = std::find_if(layers.begin(), layers.end(), [&](const auto &l) { return l->id == request->layerId; });
    if (row == layers.end())
        return;
    int top = int(row - layers.begin()) * m.rowHeight;
    int y = verticalScrollBar()->value();
    int viewH = viewport()->height();
    int target = y;
    if (top < y)
        target = top;
    else if (top + m.rowHeight > y + viewH)
        target = top + m.rowHeight - viewH;
    target = std::clamp(target, 0, verticalScrollBar()->maximum());
    if (target != y) {
        vAnim_->stop();
        vAnim_->setStartValue(y);
        vAnim_->setEndValue(target);
        vAnim_->start();
    }
}

// Matched by object identity; a layer not in the grid gives an empty rect.
QRect GridBody::headerRect(const CompositionLayerViewModel &layer) const {
    const auto &layers = grid_.layers();
    for (std::size_t i = 0; i < layers.size(); ++i)
        if (layers[i].get() == &layer)
            return QRect(0, int(i) * grid_.metrics().rowHeight - verticalScrollBar()->value(), headerWidth,
                         grid_.metrics().rowHeight);
    return {};
}

// Matched by layer id and cell id; the result is in viewport coordinates, so it moves with
// scrolling.
QRect GridBody::cellRect(const CompositionCellViewModel &cell) const {
    const auto &m = grid_.metrics();
    const auto &layers = grid_.layers();
    for (std::size_t i = 0; i < layers.size(); ++i) {
        if (layers[i]->id != cell.layerId)
            continue;
        const auto &cells = layers[i]->cells();
        for (std::size_t k = 0; k < cells.size(); ++k)
            if (cells[k]->id == cell.id)
                return QRect(headerWidth + 1 + int(k) * m.cellWidth - horizontalScrollBar()->value(),
                             int(i) * m.rowHeight - verticalScrollBar()->value(), m.cellWidth, m.rowHeight);
    }
    return {};
}

std::shared_ptr<CompositionCellViewModel> GridBody::cellAt(const QPoint &point) const {
    const auto &m = grid_.metrics();
    // x at headerWidth is the 1 px rule, so points up to and including it belong to no cell.
    if (point.x() <= headerWidth)
        return nullptr;
    int x = point.x() - headerWidth - 1 + horizontalScrollBar()->value();
    int y = point.y() + verticalScrollBar()->value();
    if (x < 0 || y < 0)
        return nullptr;
    // Integer division picks row and column; each layer's own cell count bounds the column, so
    // rows of different lengths are handled.
    std::size_t row = std::size_t(y / m.rowHeight), col = std::size_t(x / m.cellWidth);
    const auto &layers = grid_.layers();
    if (row >= layers.size() || col >= layers[row]->cells().size())
        return nullptr;
    return layers[row]->cells()[col];
}

std::shared_ptr<CompositionLayerViewModel> GridBody::layerAt(const QPoint &point) const {
    // Only points inside the header column, 0 to headerWidth - 1, find a layer.
    if (point.x() < 0 || point.x() >= headerWidth)
        return nullptr;
    int y = point.y() + verticalScrollBar()->value();
    const auto &layers = grid_.layers();
    if (y < 0 || std::size_t(y / grid_.metrics().rowHeight) >= layers.size())
        return nullptr;
    return layers[std::size_t(y / grid_.metrics().rowHeight)];
}

void GridBody::paintEvent(QPaintEvent *event) {
    QPainter p(viewport());
    paintAll(p, event->rect());
}

void GridBody::paintAll(QPainter &p, const QRect &area) {
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(area, Theme::panel());
    const auto &m = grid_.metrics();
    const auto &layers = grid_.layers();
    int sx = horizontalScrollBar()->value(), sy = verticalScrollBar()->value();
    // Only rows and columns touching the dirty area are painted. With no layers lastRow is -1 and
    // the loop does not run.
    int firstRow = std::max(0, (area.top() + sy) / m.rowHeight);
    int lastRow = std::min(int(layers.size()) - 1, (area.bottom() + sy) / m.rowHeight);
    int cellsLeft = headerWidth + 1;
    // Starting from max(area.left, cellsLeft) makes a dirty area that covers the headers start at
    // column 0.
    int firstCol = std::max(0, (std::max(area.left(), cellsLeft) - cellsLeft + sx) / m.cellWidth);
    // lastCol is not bounded by the grid; the loop below stops at each layer's cell count.
    int lastCol = (area.right() - cellsLeft + sx) / m.cellWidth;
    for (int row = firstRow; row <= lastRow; ++row) {
        const auto &layer = *layers[std::size_t(row)];
        int y = row * m.rowHeight - sy;
        p.save();
        // The clip keeps cells out of the header column and inside the dirty area; a hidden
        // layer's cells paint at half opacity until restore.
        p.setClipRect(QRect(cellsLeft, y, viewport()->width() - cellsLeft, m.rowHeight).intersected(area));
        if (!layer.isVisible())
            p.setOpacity(0.5);
        const auto &cells = layer.cells();
        for (int col = firstCol; col <= lastCol && col < int(cells.size()); ++col)
            paintCell(p, *cells[std::size_t(col)],
                      QRect(cellsLeft + col * m.cellWidth - sx, y, m.cellWidth, m.rowHeight));
        p.restore();
        // Headers are painted only when the dirty area reaches the header column.
        if (area.left() < cellsLeft) {
            p.save();
            p.setClipRect(QRect(0, y, headerWidth, m.rowHeight));
            paintHeader(p, layer, QRect(0, y, headerWidth, m.rowHeight));
            p.restore();
        }
    }
    // The divider between headers and cells, at x = headerWidth.
    p.fillRect(QRect(headerWidth, area.top(), 1, area.height()), Theme::border());
}

void GridBody::paintHeader(QPainter &p, const CompositionLayerViewModel &layer, const QRect &r) {
    const auto &m = grid_.metrics();
    HeaderLayout h(r, m);
    p.setOpacity(layer.isVisible() ? 1.0 : 0.5);
    p.fillRect(r, layer.isSelected() ? Theme::selection() : Theme::panel2());
    p.fillRect(QRect(r.x(), r.bottom(), r.width(), 1), Theme::border());
    // Line 1: lock, name, clock.
    p.setOpacity((layer.isVisible() ? 1.0 : 0.5) * (layer.locked() ? 1.0 : 0.45));
    p.setFont(uiFont(11));
    p.setPen(Theme::text());
    p.drawText(h.lock, Qt::AlignCenter, layer.locked() ? "🔒" : "🔓");
    p.setOpacity(layer.isVisible() ? 1.0 : 0.5);
    QString time;
    QColor timeColour = Theme::program();
    QFont timeFont = uiFont(13, QFont::Bold, true);
    // The clock's text goes by priority: media still copying, ended, loading without playing, then
    // the running time in warning or program colour.
    if (layer.isPending()) {
        time = "⚠ " + qs(CompositionText::mediaCopying);
        timeColour = Theme::warn();
        timeFont = uiFont(10, QFont::Bold);
    } else if (layer.isEnded()) {
        time = qs(CompositionText::endedBadge);
        timeColour = Theme::warn();
    } else if (layer.isLoading() && !layer.isPlaying()) {
        time = "…";
        timeColour = Theme::muted();
    } else {
        time = QString::fromStdString(layer.timeText());
        timeColour = layer.isWarning() ? Theme::warn() : Theme::program();
    }
    // A word in the clock's place ("COMPOSTO", "ERRO") may be wider than a clock: it takes what it needs of
    // the name's place, and the name is cut instead.
    QRect timeArea = h.time;
    // The clock's left edge is its right edge less the text width, held between the name's start
    // and the clock's own 60 px start. A 90 px word in a 60 px slot moves the edge 30 px left, and
    // the name ends 3 px before it.
    timeArea.setLeft(std::clamp(h.time.right() + 1 - QFontMetrics(timeFont).horizontalAdvance(time), h.name.left(),
                                h.time.left()));
    QFont bold12 = uiFont(12, QFont::Bold);
    p.setFont(bold12);
    p.setPen(Theme::text());
    QRect name = h.name;
    name.setRight(std::min(name.right(), timeArea.left() - 3));
    p.drawText(name, Qt::AlignVCenter | Qt::AlignLeft,
               elideRight(QFontMetrics(bold12), CompositionText::layerTitle(layer.name(), layer.number()),
                          std::max(0, name.width())));
    p.setFont(timeFont);
    p.setPen(timeColour);
    p.drawText(timeArea, Qt::AlignVCenter | Qt::AlignRight, time);
    // Line 2: eject, bypass, solo, blend, transition.
    QFont bold11 = uiFont(11, QFont::Bold);
    buttonFace(p, h.eject, "X", Theme::panel2(), Theme::border(), Theme::text(), bold11);
    // Bypass and solo fill their faces when on, with black letters on the coloured fill.
    buttonFace(p, h.bypass, "B", layer.bypass() ? Theme::warn() : Theme::panel2(),
               layer.bypass() ? Theme::warn() : Theme::border(), layer.bypass() ? Qt::black : Theme::text(), bold11);
    buttonFace(p, h.solo, "S", layer.solo() ? Theme::accent() : Theme::panel2(),
               layer.solo() ? Theme::accent() : Theme::border(), layer.solo() ? Qt::black : Theme::text(), bold11);
    p.setPen(Theme::text());
    // The blend and transition menus: a label shrinks to 0.7 of its size before its name is cut.
    auto menuLabel = [&](const QRect &area, const QString &label) {
        const FittedLabel fitted = fitLabel(area, uiFont(11), label + " ▾", 0.7);
        QString shown = fitted.text;
        // When fitLabel could not show the whole text, the name alone is elided with room kept for
        // " ▾", so the menu arrow stays visible.
        if (!fitted.whole) {
            const QFontMetrics metrics(fitted.font);
            shown = metrics.elidedText(label, Qt::ElideRight, area.width() - metrics.horizontalAdvance(" ▾")) + " ▾";
        }
        p.setFont(fitted.font);
        p.drawText(area, Qt::AlignVCenter | Qt::AlignLeft, shown);
    };
    menuLabel(h.blend, qs(CompositionOptions::blendLabel(layer.blend())));
    menuLabel(h.transition, QString::fromStdString(layer.transitionLabel()));
    // Line 3: opacity and badges.
    auto slider = [&](const QRect &track, double percent) {
        // A 4 px groove centred on the track, filled in the accent colour up to the percentage,
        // clamped 0 to 100; the knob's centre sits at the fill's end. A 96 px track at 50% fills
        // 48 px.
        QRect groove(track.x(), track.center().y() - 2, track.width(), 4);
        pill(p, groove, Theme::border(), 2);
        pill(p, QRect(groove.x(), groove.y(), int(groove.width() * std::clamp(percent, 0.0, 100.0) / 100), 4),
             Theme::accent(), 2);
        int kx = groove.x() + int(groove.width() * std::clamp(percent, 0.0, 100.0) / 100);
        p.setPen(Qt::NoPen);
        p.setBrush(Theme::text());
        p.drawEllipse(QPointF(kx, groove.center().y() + 0.5), knobRadius, knobRadius);
    };
    halfCircle(p, h.opacityIcon, Theme::muted());
    slider(h.opacityTrack, layer.opacity());
    QFont mono10 = numberFont();
    p.setFont(mono10);
    p.setPen(Theme::muted());
    // Shown as a whole number, truncated rather than rounded.
    p.drawText(h.opacityNumber, Qt::AlignVCenter | Qt::AlignRight, QString::number(int(layer.opacity())));
    // Badges run left to right, each next one starting 4 px after the last.
    int bx = h.badges.x();
    QFont bold9 = uiFont(9, QFont::Bold);
    QFontMetrics fm9(bold9);
    p.setFont(bold9);
    if (auto badge = CompositionUIText::autopilotBadge(layer.autopilot())) {
        QString text = QString::fromStdString(*badge);
        QRect b(bx, h.badges.y(), fm9.horizontalAdvance(text) + 6, h.badges.height());
        pill(p, b, Theme::accent2(), 2);
        p.setPen(Qt::white);
        p.drawText(b, Qt::AlignCenter, text);
        bx = b.right() + 4;
    }
    if (layer.ignoreColumnTrigger()) {
        QRect b(bx, h.badges.y(), fm9.horizontalAdvance("⊘ col"), h.badges.height());
        p.setPen(Theme::warn());
        p.drawText(b, Qt::AlignCenter, "⊘ col");
        bx = b.right() + 4;
    }
    if (layer.elsewhereTab()) {
        QString text = "▶ " + QString::fromStdString(*layer.elsewhereTab());
        // The badge naming the other tab is capped at 72 px, with its text elided inside 3 px
        // padding.
        int w = std::min(fm9.horizontalAdvance(text) + 6, 72);
        QRect b(bx, h.badges.y(), w, h.badges.height());
        pill(p, b, Theme::program(), 2);
        p.setPen(Qt::white);
        p.drawText(b.adjusted(3, 0, -3, 0), Qt::AlignVCenter | Qt::AlignLeft,
                   fm9.elidedText(text, Qt::ElideRight, w - 6));
    }
    // Line 4: mute and volume.
    if (h.volumeLine) {
        // Zero volume or less counts as muted: a warning-coloured face with a struck-through
        // speaker in black.
        bool muted = layer.volume() <= 0;
        buttonFace(p, h.mute, QString(), muted ? Theme::warn() : Theme::panel2(),
                   muted ? Theme::warn() : Theme::border(), Theme::text(), uiFont(8));
        speaker(p, h.mute, muted ? QColor(Qt::black) : Theme::text(), muted);
        slider(h.volumeTrack, layer.volume());
        p.setFont(mono10);
        p.setPen(Theme::muted());
        p.drawText(h.volumeNumber, Qt::AlignVCenter | Qt::AlignRight, QString::number(int(layer.volume())));
    }
    // Progress.
    p.fillRect(h.progress, QColor(0, 0, 0, 89));
    if (layer.isPlaying())
        p.fillRect(QRectF(h.progress.x(), h.progress.y(), h.progress.width() * layer.progress(), 3),
                   layer.isWarning() ? Theme::warn() : Theme::program());
    // Opacity is put back to full for whatever paints next.
    p.setOpacity(1);
}

// A picture scaled once to the cell's picture area (keeping its aspect), kept while it is the same
// picture at the same size.
const QImage &GridBody::fittedThumbnail(const QImage &image, const QSize &area) {
    // Keyed by the image's cacheKey and the target size; Qt changes cacheKey when an image's data
    // changes, so an updated picture is scaled afresh.
    auto key = std::make_tuple(image.cacheKey(), area.width(), area.height());
    auto found = thumbnails_.find(key);
    if (found != thumbnails_.end())
        return found->second;
    // Past 512 entries the whole cache is dropped rather than aged; the returned reference lasts
    // until a later call clears it.
    if (thumbnails_.size() > 512)
        thumbnails_.clear();
    // Converted to premultiplied ARGB32, the format QPainter draws fastest.
    QImage fitted = image.scaled(area, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                        .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    return thumbnails_.emplace(key, std::move(fitted)).first->second;
}

void GridBody::paintCell(QPainter &p, const CompositionCellViewModel &cell, const QRect &r) {
    const auto &m = grid_.metrics();
    CellLayout c(r, m);
    const auto &item = cell.item();
    // A colour that fails to parse is treated as no colour.
    auto colour = cell.color() ? colorFromArgb(*cell.color()) : std::nullopt;
    p.save();
    // A rectangular clip: a rounded clip path costs a mask per cell, and the border covers the corners.
    p.setClipRect(c.content, Qt::IntersectClip);
    // Picture.
    p.fillRect(c.picture, Theme::tileBack());
    if (item) {
        auto solid = item->solidColor() ? colorFromArgb(*item->solidColor()) : std::nullopt;
        // A still thumbnail is preferred; the live one is used only when there is no still.
        const QImage &image = !item->thumbnail().isNull() ? item->thumbnail() : item->liveThumbnail();
        // The picture area shows, in order of priority: the brief failure reason, a solid colour,
        // the fitted picture centred, or a text label; a missing file with no picture shows none
        // of these, as its plate is drawn further down.
        if (item->error() && !item->isMissing() && !item->isProbing()) {
            // An input that cannot be opened says why, in the error colour, as the inputs list does.
            QRect plate = c.picture.adjusted(2, 2, -2, -2);
            p.fillRect(plate, QColor(0, 0, 0, 179));
            p.setPen(Theme::error());
            p.drawRect(plate.adjusted(0, 0, -1, -1));
            drawBrief(p, plate.adjusted(4, 3, -4, -3), qs(FailureReason::briefOf(*item->error())));
        } else if (solid) {
            p.fillRect(c.picture, *solid);
        } else if (!image.isNull()) {
            const QImage &fitted = fittedThumbnail(image, c.picture.size());
            p.drawImage(QPoint(c.picture.x() + (c.picture.width() - fitted.width()) / 2,
                               c.picture.y() + (c.picture.height() - fitted.height()) / 2),
                        fitted);
        } else if (!item->isMissing()) { // a missing file's plate says what the picture is instead
            p.setPen(Theme::accent());
            p.setFont(uiFont(11, QFont::Bold));
            // "…" while probing, else the item's kind text, or "VÍDEO" when that is empty.
            QString label = item->isProbing() ? "…" : QString::fromStdString(item->kindText());
            p.drawText(c.picture, Qt::AlignCenter, label.isEmpty() ? "VÍDEO" : label);
        }
        // Badge pill at the top right.
        QString badges = QString::fromStdString(cell.playModeGlyph());
        if (CompositionOptions::parseTrigger(cell.trigger()) == CompositionOptions::triggerToggle)
            badges += " ⇄";
        if (cell.autopilot())
            badges += " AP";
        QFont bold10 = uiFont(10, QFont::Bold);
        QFontMetrics fm(bold10);
        // Right-aligned 2 px inside the picture's top-right corner, as wide as the badges plus 6
        // px.
        QRect pillRect(c.picture.right() - 2 - (fm.horizontalAdvance(badges) + 6), c.picture.y() + 2,
                       fm.horizontalAdvance(badges) + 6, fm.height());
        pill(p, pillRect, QColor(0, 0, 0, 153), 2);
        p.setPen(Qt::white);
        p.setFont(bold10);
        p.drawText(pillRect, Qt::AlignCenter, badges);
        // Bands stack upward from the picture's bottom: the sync badge first, the conversion text
        // above it.
        int bottom = c.picture.bottom() - 1;
        QFont bold9 = uiFont(9, QFont::Bold);
        QFontMetrics fm9(bold9);
        p.setFont(bold9);
        if (item->syncBadge()) {
            QRect band(c.picture.x() + 2, bottom - fm9.height(), c.picture.width() - 4, fm9.height());
            QColor back = Theme::accent2(), fore = Qt::white;
            // Warning styles use black text on the warning fill; error keeps white on the error
            // fill; others use accent2.
            if (item->syncBadgeStyle() == SyncBadgeStyle::warning) {
                back = Theme::warn();
                fore = Qt::black;
            } else if (item->syncBadgeStyle() == SyncBadgeStyle::error) {
                back = Theme::error();
            }
            p.fillRect(band, back);
            p.setPen(fore);
            p.drawText(band, Qt::AlignCenter,
                       fm9.elidedText(QString::fromStdString(*item->syncBadge()), Qt::ElideRight, band.width()));
            bottom = band.top();
        }
        if (item->conversionText()) {
            QRect band(c.picture.x() + 2, bottom - fm9.height(), c.picture.width() - 4, fm9.height());
            p.fillRect(band, Theme::accent2());
            p.setPen(Qt::white);
            p.drawText(band, Qt::AlignCenter,
                       fm9.elidedText(QString::fromStdString(*item->conversionText()), Qt::ElideRight, band.width()));
        }
        // The missing-file plate is drawn after the badges and bands, so it sits on top of them.
        if (item->isMissing())
            drawMissingPlate(p, c.picture);
    }
    // Live overlay.
    if (cell.isPlaying() || cell.isLoading()) {
        // While playing, the time box sits 3 px higher, leaving room under it for the progress
        // bar.
        int barTop = c.picture.bottom() - (cell.isPlaying() ? 3 : 0);
        QFont mono = uiFont(cell.isPlaying() ? 11 : 12, QFont::Bold, true);
        QFontMetrics fm(mono);
        p.setFont(mono);
        // Loading without playing shows a "…" box at the picture's bottom-left.
        if (cell.isLoading() && !cell.isPlaying()) {
            QRect box(c.picture.x(), barTop - fm.height(), fm.horizontalAdvance("…") + 8, fm.height());
            p.fillRect(box, QColor(0, 0, 0, 168));
            p.setPen(Qt::white);
            p.drawText(box, Qt::AlignCenter, "…");
        }
        if (cell.isPlaying()) {
            // A playing cell that has ended shows the ended badge on the warning fill in place of
            // its time.
            if (cell.isEnded()) {
                QFont black = uiFont(10, QFont::Black);
                QString text = "‖ " + qs(CompositionText::endedBadge);
                QRect box(c.picture.right() - QFontMetrics(black).horizontalAdvance(text) - 6,
                          barTop - QFontMetrics(black).height(), QFontMetrics(black).horizontalAdvance(text) + 6,
                          QFontMetrics(black).height());
                p.fillRect(box, Theme::warn());
                p.setPen(Qt::black);
                p.setFont(black);
                p.drawText(box, Qt::AlignCenter, text);
            } else if (!cell.timeText().empty()) {
                QString text = QString::fromStdString(cell.timeText());
                QRect box(c.picture.right() - fm.horizontalAdvance(text) - 6, barTop - fm.height(),
                          fm.horizontalAdvance(text) + 6, fm.height());
                p.fillRect(box, QColor(0, 0, 0, 168));
                p.setPen(cell.isWarning() ? Theme::warn() : Qt::white);
                p.drawText(box, Qt::AlignCenter, text);
            }
            // The bar fills thumbWidth times the cell's progress, just below the time box.
            p.fillRect(QRectF(c.picture.x(), barTop + 1, m.thumbWidth * cell.progress(), 3),
                       cell.isWarning() ? Theme::warn() : Theme::program());
        }
    }
    // Name strip.
    if (item)
        p.fillRect(c.strip, Theme::panel2());
    // With a colour stripe, 6 px wide at the left, the text starts 8 px in instead of 3.
    int leading = cell.color() ? 8 : 3;
    QRect text = c.strip.adjusted(leading, 0, -3, 0);
    std::string tag = cell.codecTag();
    // The codec tag is right-aligned and tinted by the item's rating, and the name's space ends 3
    // px before it.
    if (!tag.empty()) {
        QFont bold8 = uiFont(8, QFont::Bold);
        QString t = QString::fromStdString(tag);
        int w = QFontMetrics(bold8).horizontalAdvance(t);
        QColor tint = Theme::muted();
        if (item && item->codecRating() == CodecRating::ideal)
            tint = Theme::preview();
        else if (item && item->codecRating() == CodecRating::heavy)
            tint = Theme::warn();
        p.setPen(tint);
        p.setFont(bold8);
        p.drawText(QRect(text.right() - w, text.y(), w, text.height()), Qt::AlignVCenter | Qt::AlignRight, t);
        text.setRight(text.right() - w - 3);
    }
    QFont semi11 = uiFont(11, QFont::DemiBold);
    p.setFont(semi11);
    // Cells not playing show their names at 85% alpha.
    p.setPen(cell.isPlaying() ? Theme::text() : alpha(Theme::text(), 0.85));
    p.drawText(text, Qt::AlignVCenter | Qt::AlignLeft,
               elideRight(QFontMetrics(semi11), cell.displayName(), text.width()));
    if (colour)
        p.fillRect(QRect(c.content.x(), c.content.y(), 6, c.content.height()), *colour);
    // Restored before the border, so the border is not clipped to the content area.
    p.restore();
    // Border.
    QRectF b(c.border);
    // The border goes by priority: drop target, empty, playing, plain. Dash lengths are in pen
    // widths, so {2.5, 1.5} on the 2 px pen gives 5 px dashes and 3 px gaps; a hidden playing cell
    // fades its program border to 45%.
    if (cell.isDropTarget())
        strokeInside(p, b, 4, Theme::accent(), 2, {5.0 / 2, 3.0 / 2});
    else if (!item)
        strokeInside(p, b, 4, Theme::border(), 1, {4, 3});
    else if (cell.isPlaying())
        strokeInside(p, b, 4, cell.isPlayingHidden() ? alpha(Theme::program(), 0.45) : Theme::program(), 3);
    else
        strokeInside(p, b, 4, Theme::border(), 1);
    if (cell.isSelected()) {
        // On a playing cell the selection outline is inset 3 px inside the 3 px program border so
        // both show; on a drop target it is not inset.
        double inset = cell.isPlaying() && !cell.isDropTarget() ? 3 : 0;
        strokeInside(p, b.adjusted(inset, inset, -inset, -inset), 3, Theme::preview(), 2);
    }
    // A marked cell gets a 3 px accent ring and a 16 px check disc 5 px inside its top-right
    // corner.
    if (cell.isMarked()) {
        strokeInside(p, b, 4, Theme::accent(), 3);
        QRectF disc(b.right() - 5 - 16, b.top() + 5, 16, 16);
        p.setPen(Qt::NoPen);
        p.setBrush(Theme::accent());
        p.drawEllipse(disc);
        p.setPen(Qt::white);
        p.setFont(uiFont(10, QFont::Bold));
        p.drawText(disc, Qt::AlignCenter, "✓");
    }
}

bool GridBody::viewportEvent(QEvent *event) {
    if (event->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(event);
        QString tip;
        // A cell under the pointer shows its name, or the empty-selection text for an empty cell.
        if (auto cell = cellAt(help->pos())) {
            const auto &item = cell->item();
            tip = item ? qs(cell->displayName()) : qs(CompositionText::emptySelection);
            // The cell shows a broken input's reason in short: the tip tells the whole sentence.
            if (item && item->error() && !item->isMissing() && !item->isProbing())
                tip += "\n" + qs(*item->error());
            tip = plainToolTip(tip);
        } else if (auto layer = layerAt(help->pos())) {
            // The same HeaderLayout as painting, built on the header's viewport rect, so each tip
            // matches the part drawn there.
            HeaderLayout h(headerRect(*layer), grid_.metrics());
            QPoint pt = help->pos();
            if (h.lock.contains(pt))
                tip =
                    layer->locked()
                        ? "Camada bloqueada: ignora disparos e ejeções (o autopilot continua). Clique para desbloquear."
                        : "Bloquear a camada (ignora disparos e ejeções)";
            else if (h.name.contains(pt))
                tip = "Clique seleciona a camada; duplo-clique renomeia";
            else if (h.time.contains(pt))
                tip = layer->isPending()
                          ? "O master tem esta camada no ar e a mídia ainda está sendo copiada para este computador"
                      : layer->autopilotCountdown() ? QString::fromStdString(*layer->autopilotCountdown())
                                                    : "Clique para alternar tempo restante / decorrido";
            else if (h.eject.contains(pt))
                tip = "Ejetar a camada (com a transição dela)" +
                      (owner_.hooks().hint ? owner_.hooks().hint("CompositionEjectLayer") : QString());
            else if (h.bypass.contains(pt))
                tip = "Bypass: tira a camada do ar (vídeo e áudio) sem ejetar";
            else if (h.solo.contains(pt))
                tip = "Solo: só as camadas em solo aparecem e tocam";
            else if (h.blend.contains(pt))
                tip = "Como a camada se mistura com as de baixo";
            else if (h.transition.contains(pt))
                tip = "Transição da camada de um clipe para o próximo";
            else if (h.opacityTrack.contains(pt))
                tip = "Opacidade da camada (só vídeo)";
            else if (h.badges.contains(pt))
                tip = layer->elsewhereTab() ? QString::fromStdString(layer->elsewhereTip())
                                            : QString::fromStdString(layer->autopilotTip());
            else if (h.volumeLine && h.mute.contains(pt))
                tip = layer->volume() > 0 ? "Desligar o áudio da camada (o vídeo continua)"
                                          : "Áudio da camada desligado: clique para voltar ao volume de antes";
            else if (h.volumeLine && h.volumeTrack.contains(pt))
                tip = "Volume da camada: o áudio dos clipes dela (a opacidade não mexe no áudio)";
        }
        // The event is always handled; a point on nothing hides any tip showing.
        showTip(help, tip, viewport());
        return true;
    }
    return QAbstractScrollArea::viewportEvent(event);
}

// ---- Body: mouse -------------------------------------------------------------------------------------------------

bool GridBody::headerPress(const std::shared_ptr<CompositionLayerViewModel> &layer, const QPoint &pt,
                           QMouseEvent *event) {
    // Parts are tested in the same order as the tooltips; a press on none of them selects the
    // layer. The return value is true in every case.
    HeaderLayout h(headerRect(*layer), grid_.metrics());
    // Engine answers go through report; bypass and solo also ask the grid to refresh, eject does
    // not.
    auto engineAction = [this](const std::optional<std::string> &text, bool refresh) {
        grid_.report(text);
        if (refresh)
            grid_.refresh();
    };
    CompositionEngine &engine = grid_.host().engine();
    auto popup = [&](QMenu *menu) { popUp(menu, event->globalPosition().toPoint()); };
    if (h.lock.contains(pt)) {
        grid_.toggleLock(layer);
    } else if (h.name.contains(pt)) {
        if (grid_.headerClick("l:" + layer->id.toUpperString()))
            grid_.renameLayer(layer);
        else
            grid_.selectLayer(layer);
    } else if (h.time.contains(pt)) {
        // Toggles the grid-wide choice between elapsed and remaining time, not only this layer's.
        grid_.setShowElapsed(!grid_.showElapsed());
    } else if (h.eject.contains(pt)) {
        if (!grid_.locked())
            engineAction(engine.ejectLayer(layer->id, byOperator), false);
    } else if (h.bypass.contains(pt)) {
        if (!grid_.locked())
            engineAction(engine.setBypass(layer->id, !layer->bypass()), true);
    } else if (h.solo.contains(pt)) {
        if (!grid_.locked())
            engineAction(engine.setSolo(layer->id, !layer->solo()), true);
    } else if (h.blend.contains(pt)) {
        auto *menu = new QMenu(this);
        for (auto blend : CompositionOptions::blends) {
            QAction *a = menu->addAction(qs(CompositionOptions::blendLabel(blend)));
            a->setCheckable(true);
            a->setChecked(layer->blend() == blend);
            // As elsewhere, the lock is checked when the blend is chosen.
            connect(a, &QAction::triggered, menu, [this, layer, blend] {
                if (!grid_.locked()) {
                    grid_.report(grid_.host().engine().setBlend(layer->id, std::string(blend)));
                    grid_.refresh();
                }
            });
        }
        popup(menu);
    } else if (h.transition.contains(pt)) {
        auto *menu = new QMenu(this);
        auto set = [this, layer](int ms, std::string_view type) {
            if (grid_.locked())
                return;
            grid_.report(grid_.host().engine().setTransition(layer->id, ms, std::string(type)));
            grid_.refresh();
        };
        QAction *cut = menu->addAction("Corte");
        cut->setCheckable(true);
        // The checked entry is found by comparing the layer's transition label with each entry's
        // title.
        cut->setChecked(layer->transitionLabel() == "Corte");
        // A cut keeps the layer's current length, read when the menu is built, so only the type
        // changes.
        int keep = layer->transitionMs();
        connect(cut, &QAction::triggered, menu, [set, keep] { set(keep, CompositionOptions::transitionCut); });
        for (int ms : {250, 500, 1000, 2000, 3000}) {
            QString title = "Fade " + QString::fromStdString(CompositionUIText::seconds(ms));
            QAction *a = menu->addAction(title);
            a->setCheckable(true);
            a->setChecked(title.toStdString() == layer->transitionLabel());
            connect(a, &QAction::triggered, menu, [set, ms] { set(ms, CompositionOptions::transitionFade); });
        }
        menu->addSeparator();
        auto ask = owner_.hooks().askText;
        connect(menu->addAction("Personalizar…"), &QAction::triggered, menu, [set, ask, layer] {
            if (!ask)
                return;
            ask("Transição da camada", "Fade em milissegundos (0 a 10000; 0 = corte)",
                QString::number(layer->transitionMs()), [set](const QString &text) {
                    bool ok = false;
                    qlonglong n = text.trimmed().toLongLong(&ok, 10);
                    // Empty or non-numeric text is ignored; the length is held to 0–10000 and any
                    // n above 0 gives a fade. "15000" fades over 10000 ms; "0" and "-5" both give
                    // a cut of 0 ms.
                    if (text.trimmed().isEmpty() || !ok)
                        return;
                    int length = int(std::clamp<qlonglong>(n, 0, 10000));
                    set(length, n > 0 ? CompositionOptions::transitionFade : CompositionOptions::transitionCut);
                });
        });
        popup(menu);
    } else if (h.opacityTrack.adjusted(-6, -2, 6, 2).contains(pt)) {
        // Starting a drag stores the layer, which slider (0 opacity, 1 volume) and the track, so
        // later moves map x against the same rect. A press 24 px into a 96 px track gives 25.
        sliding_ = layer;
        slider_ = 0;
        sliderTrack_ = h.opacityTrack;
        grid_.setOpacity(layer, 100.0 * (pt.x() - sliderTrack_.x()) / sliderTrack_.width(), false);
    } else if (h.volumeLine && h.mute.contains(pt)) {
        grid_.toggleAudio(layer);
    } else if (h.volumeLine && h.volumeTrack.adjusted(-6, -2, 6, 2).contains(pt)) {
        sliding_ = layer;
        slider_ = 1;
        sliderTrack_ = h.volumeTrack;
        grid_.setVolume(layer, 100.0 * (pt.x() - sliderTrack_.x()) / sliderTrack_.width(), false);
    } else {
        grid_.selectLayer(layer);
    }
    return true;
}

void GridBody::mousePressEvent(QMouseEvent *event) {
    QPoint pt = event->position().toPoint();
    // Presses other than the left button go to the base class.
    if (event->button() != Qt::LeftButton)
        return QAbstractScrollArea::mousePressEvent(event);
    if (auto layer = layerAt(pt)) {
        headerPress(layer, pt, event);
        return;
    }
    // A cell press only records state here; release decides on a click and movement on a drag.
    pressed_ = cellAt(pt);
    pressPos_ = pt;
    dragged_ = false;
    skipRelease_ = false;
    if (pressed_) {
        CellLayout c(cellRect(*pressed_), grid_.metrics());
        // Whether the press began on the name strip is kept for the release.
        pressOnStrip_ = c.strip.contains(pt);
    }
}

void GridBody::mouseMoveEvent(QMouseEvent *event) {
    QPoint pt = event->position().toPoint();
    if (sliding_) {
        // The stored track maps x to 0–100 with the width floored at 1; values outside the track
        // are passed on unclamped.
        double value = 100.0 * (pt.x() - sliderTrack_.x()) / std::max(sliderTrack_.width(), 1);
        if (slider_ == 0)
            grid_.setOpacity(sliding_, value, false);
        else
            grid_.setVolume(sliding_, value, false);
        return;
    }
    if (!pressed_ || dragged_ || !(event->buttons() & Qt::LeftButton))
        return;
    // A drag starts only once the pointer has moved the platform's drag distance, measured as a
    // Manhattan length.
    if ((pt - pressPos_).manhattanLength() < QApplication::startDragDistance())
        return;
    dragged_ = true;
    auto cell = pressed_;
    // Clearing pressed_ and setting dragged_ keeps the release from counting as a click.
    pressed_.reset();
    QMimeData *data = dragData(*cell);
    if (!data)
        return;
    auto *drag = new QDrag(this);
    drag->setMimeData(data);
    QFont f = uiFont(12, QFont::DemiBold);
    QString name = QString::fromStdString(cell->displayName());
    // The drag image is the cell's name on a rounded pill with 6 px padding each side.
    QSize size(QFontMetrics(f).horizontalAdvance(name) + 12, QFontMetrics(f).height() + 12);
    QPixmap preview(size);
    preview.fill(Qt::transparent);
    {
        QPainter p(&preview);
        p.setRenderHint(QPainter::Antialiasing);
        pill(p, QRectF(QPointF(0, 0), QSizeF(size)), Theme::panel2(), 4);
        p.setPen(Theme::text());
        p.setFont(f);
        p.drawText(preview.rect(), Qt::AlignCenter, name);
    }
    drag->setPixmap(preview);
    // exec runs until the drop ends; move is the default and copy is also offered.
    drag->exec(Qt::MoveAction | Qt::CopyAction, Qt::MoveAction);
}

QMimeData *GridBody::dragData(const CompositionCellViewModel &cell) const {
    // Empty cells produce no payload, so dragging one does nothing.
    if (!cell.item())
        return nullptr;
    auto *data = new QMimeData;
    data->setText(QString::fromStdString(CellDrag::payload(cell.ref())));
    return data;
}

void GridBody::mouseReleaseEvent(QMouseEvent *event) {
    // Ending a slider drag sends the layer's current value once more with true as the last
    // argument, after the moves sent false.
    if (sliding_) {
        auto layer = sliding_;
        sliding_.reset();
        if (slider_ == 0)
            grid_.setOpacity(layer, layer->opacity(), true);
        else
            grid_.setVolume(layer, layer->volume(), true);
        return;
    }
    auto cell = pressed_;
    pressed_.reset();
    // A click needs a left-button release on a pressed cell that was not dragged.
    if (!cell || dragged_ || event->button() != Qt::LeftButton)
        return;
    // The release that follows a double click is swallowed once, so it does not add another click.
    if (skipRelease_) {
        skipRelease_ = false;
        return;
    }
    bool shift = event->modifiers().testFlag(Qt::ShiftModifier);
    // The fire flag reaches click only in click-to-fire mode, for a filled cell, when the press
    // began on the name strip.
    bool fireMode = grid_.clickFires() && cell->item();
    grid_.click(cell, fireMode && pressOnStrip_, shift);
}

void GridBody::mouseDoubleClickEvent(QMouseEvent *event) {
    QPoint pt = event->position().toPoint();
    if (event->button() != Qt::LeftButton)
        return;
    if (auto layer = layerAt(pt)) {
        headerPress(layer, pt, event);
        return;
    }
    auto cell = cellAt(pt);
    if (!cell)
        return;
    // The second press of a double click: a click of its own in click-to-fire mode, else a fire.
    pressed_.reset();
    // The flag makes the matching release do nothing.
    skipRelease_ = true;
    // In click-to-fire mode a filled cell's second press is handled like a single one; otherwise a
    // double click fires the cell unless the grid is locked.
    if (grid_.clickFires() && cell->item()) {
        CellLayout c(cellRect(*cell), grid_.metrics());
        grid_.click(cell, c.strip.contains(pt), event->modifiers().testFlag(Qt::ShiftModifier));
        return;
    }
    if (!grid_.locked())
        grid_.clickFire(cell);
}

void GridBody::contextMenuEvent(QContextMenuEvent *event) {
    QPoint pt = event->pos();
    QMenu *menu = nullptr;
    if (auto cell = cellAt(pt)) {
        // The cell is selected before its menu is built.
        grid_.select(cell);
        menu = GridMenus::cell(grid_, cell, this);
    } else if (auto layer = layerAt(pt)) {
        menu = GridMenus::layer(grid_, layer, owner_.hooks(), this);
    }
    if (!menu)
        return;
    popUp(menu, event->globalPos());
}

// ---- Body: drops ------------------------------------------------------------------------------------------------

bool GridBody::dropAllowed(const CompositionCellViewModel &cell) const {
    // A drop needs an unlocked grid, an engine with a model and a target layer that is not locked.
    return !grid_.locked() && grid_.host().engine().model() && !grid_.layerLocked(cell.layerId);
}

std::optional<std::string> GridBody::refusal(const CellRef &source, const CellRef &target, bool copy) {
    const auto &marks = grid_.marked();
    // When the source is one of several marked cells, the drop moves them as a group: marksDrop
    // works out the targets, which are outlined, and its refusal is returned. Otherwise a single
    // move is tested. nullopt means allowed.
    if (marks.size() > 1 && std::find(marks.begin(), marks.end(), source) != marks.end()) {
        auto answer = grid_.marksDrop(source, target, copy);
        grid_.outlineMarks(target, answer.targets);
        return answer.refusal;
    }
    return grid_.moveRefusal(source, target, copy);
}

void GridBody::leaveTarget() {
    if (!target_)
        return;
    // Entering a cell sets the highlight and mark outlines; leaving it clears both.
    target_->isDropTarget.set(false);
    grid_.clearMarkOutlines(target_->ref());
    // A refusal stored for this cell is forgotten, so entering it again tests and reports afresh.
    if (refusedCell_ == target_->id)
        refusedCell_.reset();
    target_.reset();
}

void GridBody::dragEnterEvent(QDragEnterEvent *event) {
    const QMimeData *data = event->mimeData();
    // Any drag carrying URLs or text is taken in; the following dragMoveEvent call judges the
    // position at once.
    if (!data || !(data->hasUrls() || data->hasText()))
        return event->ignore();
    event->acceptProposedAction();
    dragMoveEvent(event);
}

void GridBody::dragMoveEvent(QDragMoveEvent *event) {
    QPoint pt = event->position().toPoint();
    auto cell = cellAt(pt);
    // Highlights and refusal messages change only when the pointer enters a different cell or
    // leaves the cells, so the status is not rewritten on every move.
    if (cell != target_) {
        leaveTarget();
        target_ = cell;
        if (cell && dropAllowed(*cell)) {
            // Entering a cell.
            if (filePaths(event->mimeData()).isEmpty()) {
                if (auto source = CellDrag::parse(event->mimeData()->text().toStdString()))
                    if (auto text = refusal(*source, cell->ref(), copyKey(event->modifiers()))) {
                        refusedCell_ = cell->id;
                        grid_.host().setStatus(*text);
                    }
            }
            if (refusedCell_ != cell->id)
                cell->isDropTarget.set(true);
        }
    }
    // No cell means header or empty space, where only files are accepted, as by the grid frame.
    if (!cell) {
        // Outside the cells the grid frame answers files.
        if (!filePaths(event->mimeData()).isEmpty() && !grid_.locked()) {
            event->acceptProposedAction();
            return;
        }
        event->ignore();
        return;
    }
    if (!dropAllowed(*cell)) {
        event->ignore();
        return;
    }
    if (!filePaths(event->mimeData()).isEmpty()) {
        // Files dropped on a cell are always taken as a copy.
        event->setDropAction(Qt::CopyAction);
        event->accept();
        return;
    }
    auto source = CellDrag::parse(event->mimeData()->text().toStdString());
    if (!source) {
        event->ignore();
        return;
    }
    bool copy = copyKey(event->modifiers());
    auto text = refusal(*source, cell->ref(), copy);
    // An allowed drop on a cell refused earlier, such as after the copy key changed, clears the
    // refusal and highlights the cell.
    if (!text) {
        if (refusedCell_ == cell->id) {
            refusedCell_.reset();
            cell->isDropTarget.set(true);
        }
        event->setDropAction(copy ? Qt::CopyAction : Qt::MoveAction);
        event->accept();
        return;
    }
    // A refusal found while the cell was highlighted removes the highlight and posts the reason
    // once.
    if (cell->isDropTarget()) {
        cell->isDropTarget.set(false);
        refusedCell_ = cell->id;
        grid_.host().setStatus(*text);
    }
    event->ignore();
}

void GridBody::dragLeaveEvent(QDragLeaveEvent *) {
    leaveTarget();
}

void GridBody::dropEvent(QDropEvent *event) {
    auto cell = cellAt(event->position().toPoint());
    // The highlight and any refusal are cleared before the drop is acted on.
    leaveTarget();
    refusedCell_.reset();
    const QMimeData *data = event->mimeData();
    if (!cell) {
        // Beside the cells: as the grid frame.
        QStringList paths = CellDrag::sortedPaths(filePaths(data));
        if (grid_.locked() || paths.isEmpty())
            return event->ignore();
        event->acceptProposedAction();
        for (const QString &path : paths)
            if (isProjectPath(path)) {
                const auto &hooks = owner_.hooks();
                if (hooks.confirmDiscard && hooks.confirmDiscard() && hooks.openProject)
                    hooks.openProject(path.toStdString());
                return;
            }
        grid_.host().setStatus(std::string(CompositionText::dropOnCell));
        return;
    }
    if (!dropAllowed(*cell))
        return event->ignore();
    bool copy = copyKey(event->modifiers());
    QStringList paths = filePaths(data);
    if (!paths.isEmpty()) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
        // Files are sorted naturally before being handed to the cell.
        grid_.dropFiles(toStd(CellDrag::sortedPaths(paths)), cell);
        return;
    }
    // A drop without mime data has no source and is ignored.
    auto source = data ? CellDrag::parse(data->text().toStdString()) : std::nullopt;
    if (!source)
        return event->ignore();
    event->setDropAction(copy ? Qt::CopyAction : Qt::MoveAction);
    event->accept();
    const auto &marks = grid_.marked();
    // The group move applies when the source is one of several marked cells, matching the test in
    // refusal.
    if (marks.size() > 1 && std::find(marks.begin(), marks.end(), *source) != marks.end())
        grid_.moveMarked(*source, cell->ref(), copy);
    else
        grid_.moveCell(*source, cell->ref(), copy);
}

} // namespace dorv
