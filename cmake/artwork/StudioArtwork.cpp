// Draws the application's artwork at build time: the square symbol ("logo-symbol.png"), the word mark
// ("wordmark.png") and the logo of the wait screen, symbol and name side by side ("logo.png"). All of
// it is plain shapes and text in the interface's colours; the program writes the three files into the
// folder named by its argument and returns non-zero when one cannot be written.
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QString>

#include <cstdio>

namespace {

const QColor accent(0x12, 0xC4, 0xF8);
const QColor accentDeep(0x2F, 0x3B, 0xE8);
const QColor ink(0xE8, 0xEC, 0xF5);

// A rounded square in the accent gradient holding a white ring and a play triangle.
void drawSymbol(QPainter &p, const QRectF &box) {
    p.setRenderHint(QPainter::Antialiasing, true);
    const double s = box.width();
    QLinearGradient gradient(box.topLeft(), box.bottomRight());
    gradient.setColorAt(0, accentDeep);
    gradient.setColorAt(1, accent);
    QPainterPath square;
    square.addRoundedRect(box, 0.22 * s, 0.22 * s);
    p.fillPath(square, gradient);
    const QPointF centre = box.center();
    p.setPen(QPen(Qt::white, 0.07 * s));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(centre, 0.31 * s, 0.31 * s);
    QPainterPath play;
    play.moveTo(centre + QPointF(-0.09 * s, -0.15 * s));
    play.lineTo(centre + QPointF(0.17 * s, 0));
    play.lineTo(centre + QPointF(-0.09 * s, 0.15 * s));
    play.closeSubpath();
    p.fillPath(play, Qt::white);
}

// The product name, left-aligned and vertically centred in `box`.
void drawName(QPainter &p, const QRectF &box) {
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(int(box.height() * 0.62));
    font.setBold(true);
    p.setFont(font);
    p.setPen(ink);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    p.drawText(box, Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Sarvondel Studio"));
}

bool save(const QImage &image, const QString &folder, const char *name) {
    const QString path = folder + QLatin1Char('/') + QLatin1String(name);
    if (image.save(path, "PNG"))
        return true;
    std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
    return false;
}

} // namespace

int main(int argc, char **argv) {
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);

    QImage symbol(512, 512, QImage::Format_ARGB32_Premultiplied);
    symbol.fill(Qt::transparent);
    {
        QPainter p(&symbol);
        drawSymbol(p, QRectF(16, 16, 480, 480));
    }

    QImage wordmark(1200, 160, QImage::Format_ARGB32_Premultiplied);
    wordmark.fill(Qt::transparent);
    {
        QPainter p(&wordmark);
        drawName(p, QRectF(8, 0, 1184, 160));
    }

    QImage logo(1280, 360, QImage::Format_ARGB32_Premultiplied);
    logo.fill(Qt::transparent);
    {
        QPainter p(&logo);
        drawSymbol(p, QRectF(20, 40, 280, 280));
        drawName(p, QRectF(340, 110, 920, 140));
    }

    const bool written = save(symbol, folder, "logo-symbol.png") && save(wordmark, folder, "wordmark.png") &&
                         save(logo, folder, "logo.png");
    return written ? 0 : 1;
}
