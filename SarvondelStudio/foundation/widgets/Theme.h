#pragma once
// The application's one dark look: fixed colours, the accent gradient, the monospaced font, and the
// small styling helpers that every view applies. Sizes are logical pixels. Main thread only, except the
// colour values, which may be read anywhere once made.
#include <QColor>
#include <QFont>
#include <QLinearGradient>
#include <QWidget>

#include <optional>
#include <string>
#include <string_view>

class QVBoxLayout;

namespace dorv {

namespace Theme {
const QColor &bg();              // #0B0F1E window and dialog background
const QColor &panel();           // #141A2E card and panel background
const QColor &panel2();          // #1B2238 button and second-level background
const QColor &border();          // #2A3350 borders and strokes
const QColor &text();            // #E8ECF5 normal text
const QColor &muted();           // #8A93AE secondary text
const QColor &accent();          // #12C4F8 accent, hover border
const QColor &accent2();         // #2F3BE8 second accent (gradient start)
const QColor &preview();         // #2ECC71 PREVIEW
const QColor &program();         // #E53935 PROGRAM (on air)
const QColor &warn();            // #FFB300 warnings
const QColor &error();           // #FF5252 errors
const QColor &selection();       // #22304F selection highlight
const QColor &tileBack();        // #0A0D18 tile background
const QColor &deckBack();        // #2A2D36 deck background
const QColor &streaming();       // #1E5E3A streaming state fill
const QColor &streamingBorder(); // #2ECC71 streaming state border
const QColor &updateBanner();    // #14305A update banner background

// From accent2 at the top-left corner of `rect` to accent at its bottom-right corner.
QLinearGradient accentGradient(const QRectF &rect);
// The monospaced system font, 13 px.
const QFont &mono();
// The system font at `pixelSize`, with the given weight.
QFont systemFont(int pixelSize, QFont::Weight weight = QFont::Normal);
} // namespace Theme

// A colour the operator chose, from its stored text ("#AARRGGBB", "#RRGGBB" or a plain colour name), with
// its alpha; nothing when the text names no colour.
std::optional<QColor> colorFromArgb(std::optional<std::string_view> text);

// Sets a widget's text colour (window text, text and button text roles).
void setForeground(QWidget *widget, const QColor &colour);

// Section heading look: system font 11 px semibold in the muted colour.
void sectionTitle(QWidget *widget);
// A settings section's column on `body`: 330 wide, its heading `title` first, 5 px apart.
QVBoxLayout *sectionColumn(QWidget *body, const QString &title);
// Secondary text look: system font of `size` px in the muted colour.
void muted(QWidget *widget, int size = 11);

// Paints a widget's face: `fill` in a rounded rectangle (corner `radius`) over the whole widget, outlined
// `penWidth` px in `outline` with the stroke kept inside the widget.
void paintFace(QWidget *widget, const QColor &fill, const QColor &outline, qreal penWidth = 1, qreal radius = 4);

// A section card of panels and settings tabs: 8 px padding around its content on a Theme::panel
// rounded rectangle (radius 6) outlined 1 px in Theme::border.
class PanelCard : public QWidget {
public:
    explicit PanelCard(QWidget *content = nullptr, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};

// Wraps `content` into a new PanelCard.
PanelCard *panelCard(QWidget *content);

} // namespace dorv
