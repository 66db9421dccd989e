/*
 * Makes zeroed BGRA buffers and wraps buffer memory in a QImage so QPainter draws straight into
 * it; colourOf turns hex text into a QColor.
 */
#include "SarvondelStudio/cards/PaintCanvas.h"

#include <cstring>

namespace dorv {

std::optional<PaintCanvas> PaintCanvas::make(int width, int height) {
    if (width < 1 || height < 1)
        return std::nullopt;
    auto buffer = PixelBuffer::create(PixelFormat::bgra, width, height);
    if (!buffer || !buffer->baseAddress())
        return std::nullopt;
    // Clears bytesPerRow × height, so row padding is zeroed too and the picture starts fully
    // transparent.
    std::memset(buffer->baseAddress(), 0, buffer->bytesPerRow() * std::size_t(height));
    PaintCanvas canvas{buffer, over(*buffer)};
    return canvas;
}

QImage PaintCanvas::over(const PixelBuffer &buffer) {
    // The stride is the buffer's row size so padded rows line up; the QImage borrows this memory
    // without owning it.
    return QImage(buffer.baseAddress(), buffer.width(), buffer.height(), qsizetype(buffer.bytesPerRow()),
                  QImage::Format_ARGB32_Premultiplied);
}

QColor colourOf(const std::string &text, const QColor &fallback) {
    auto parsed = HexColor::parseAny(text);
    if (!parsed)
        return fallback;
    return QColor(parsed->r, parsed->g, parsed->b, parsed->a);
}

} // namespace dorv
