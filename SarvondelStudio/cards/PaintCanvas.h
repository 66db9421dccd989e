#pragma once
// A cleared BGRA picture with a painter over its memory: the byte order B, G, R, A with premultiplied
// alpha is Qt's premultiplied ARGB32 on little-endian machines, and rows grow downwards from the top.
#include "DorvCore/util/HexColor.h"
#include "SarvondelStudio/render/PixelBuffer.h"

#include <QColor>
#include <QImage>

#include <optional>
#include <string>

namespace dorv {

// The shared colours of the generated pictures.
namespace PaintColor {
inline QColor white() {
    return QColor(255, 255, 255, 255);
}
inline QColor black() {
    return QColor(0, 0, 0, 255);
}
inline QColor clear() {
    return QColor(0, 0, 0, 0);
}
} // namespace PaintColor

struct PaintCanvas {
    PixelBufferRef buffer;
    QImage image; // over `buffer`'s memory; valid while `buffer` lives

    // A new picture of `width` x `height` with every byte 0; empty when no buffer could be made.
    static std::optional<PaintCanvas> make(int width, int height);
    // A picture painted into an existing buffer (its content kept).
    static QImage over(const PixelBuffer &buffer);
};

// `text` as a colour, `fallback` when it does not parse.
QColor colourOf(const std::string &text, const QColor &fallback);

} // namespace dorv
