// Draws the application's artwork at build time: the square symbol ("logo-symbol.png"), the word mark
// ("wordmark.png"), the logo of the wait screen, symbol and name side by side ("logo.png"), and the
// desktop icons of the symbol ("icon-48.png", "icon-128.png", "icon-256.png" and the vector "icon.svg").
// All of it is plain shapes and text in the interface's colours; the program writes the files into the
// folder named by its argument and returns non-zero when one cannot be written.
#include <QFile>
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

// The symbol of drawSymbol as SVG, in a `size` square with the same margins.
QString symbolSvg(double size) {
    const double m = size / 32, s = size - 2 * m, c = size / 2;
    auto n = [](double v) { return QString::number(v, 'f', 2); };
    return QStringLiteral(
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
               "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%1\" height=\"%1\" viewBox=\"0 0 %1 %1\">\n"
               "<defs><linearGradient id=\"g\" x1=\"0\" y1=\"0\" x2=\"1\" y2=\"1\">"
               "<stop offset=\"0\" stop-color=\"%2\"/><stop offset=\"1\" stop-color=\"%3\"/>"
               "</linearGradient></defs>\n"
               "<rect x=\"%4\" y=\"%4\" width=\"%5\" height=\"%5\" rx=\"%6\" fill=\"url(#g)\"/>\n"
               "<circle cx=\"%7\" cy=\"%7\" r=\"%8\" fill=\"none\" stroke=\"#FFFFFF\" stroke-width=\"%9\"/>\n"
               "<path d=\"M%10 %11 L%12 %7 L%10 %13 Z\" fill=\"#FFFFFF\"/>\n"
               "</svg>\n")
        .arg(n(size), accentDeep.name(), accent.name(), n(m), n(s), n(0.22 * s), n(c), n(0.31 * s), n(0.07 * s))
        .arg(n(c - 0.09 * s), n(c - 0.15 * s), n(c + 0.17 * s), n(c + 0.15 * s));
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

    bool written = save(symbol, folder, "logo-symbol.png") && save(wordmark, folder, "wordmark.png") &&
                   save(logo, folder, "logo.png");
    for (int size : {48, 128, 256}) {
        QImage icon(size, size, QImage::Format_ARGB32_Premultiplied);
        icon.fill(Qt::transparent);
        {
            QPainter p(&icon);
            drawSymbol(p, QRectF(size / 32.0, size / 32.0, size * 30 / 32.0, size * 30 / 32.0));
        }
        written = written && save(icon, folder, qPrintable(QStringLiteral("icon-%1.png").arg(size)));
    }
    QFile svg(folder + QStringLiteral("/icon.svg"));
    written = written && svg.open(QIODevice::WriteOnly | QIODevice::Truncate) && svg.write(symbolSvg(512).toUtf8()) > 0;
    return written ? 0 : 1;
}
