/*
 * Converts between PixelBuffers and QImages. Non-BGRA buffers are first turned into BGRA by the
 * shared PixelConverter, images are copied row by row into new BGRA buffers, and image files are
 * decoded through QImageReader into such buffers.
 */
#include "SarvondelStudio/render/PixelBuffers.h"

#include "SarvondelStudio/render/PixelConverter.h"

#include <QImageReader>

#include <cstring>

namespace dorv::PixelBuffers {

QImage toImage(const PixelBuffer &buffer, bool opaque) {
    if (buffer.format() != PixelFormat::bgra) {
        PixelBufferRef converted = PixelConverter::shared().toBGRA(buffer, buffer.width(), buffer.height());
        // Converted at the buffer's own size, so the recursive call reaches the BGRA branch
        // directly.
        return converted ? toImage(*converted, opaque) : QImage();
    }
    // ARGB32 in Qt is B, G, R, A in memory on little-endian machines: the buffer's own layout.
    QImage view(buffer.baseAddress(), buffer.width(), buffer.height(), qsizetype(buffer.bytesPerRow()),
                opaque ? QImage::Format_RGB32 : QImage::Format_ARGB32_Premultiplied);
    // The view only points at the buffer's memory; copy gives the returned image pixels of its
    // own.
    return view.copy();
}

std::optional<Picture> fromImage(const QImage &image) {
    if (image.isNull())
        return std::nullopt;
    QImage converted = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (converted.isNull())
        return std::nullopt;
    PixelBufferRef buffer = PixelBuffer::create(PixelFormat::bgra, converted.width(), converted.height());
    if (!buffer)
        return std::nullopt;
    // Only the visible bytes of each row are copied, because buffer rows are padded to 64 bytes:
    // width 10 copies 40 of 64.
    std::size_t rowBytes = std::size_t(converted.width()) * 4;
    for (int y = 0; y < converted.height(); ++y)
        std::memcpy(buffer->baseAddress() + std::size_t(y) * buffer->bytesPerRow(), converted.constScanLine(y),
                    rowBytes);
    // hasAlpha comes from the original image, not from the converted one.
    return Picture{std::move(buffer), image.hasAlphaChannel()};
}

std::optional<Picture> load(const std::string &path) {
    QImageReader reader(QString::fromStdString(path));
    // Applies the orientation stored in the file, so the decoded picture comes out upright.
    reader.setAutoTransform(true);
    QImage image = reader.read();
    return fromImage(image);
}

PixelBufferRef solid(HexColor::ARGB color) {
    PixelBufferRef buffer = PixelBuffer::create(PixelFormat::bgra, 2, 2);
    if (!buffer)
        return nullptr;
    // For example, a = 51 gives alpha 0.2, so b = 100 is stored as 20; a = 0 makes every channel
    // 0.
    double alpha = color.a / 255.0;
    const std::uint8_t pixel[4] = {std::uint8_t(alpha * color.b), std::uint8_t(alpha * color.g),
                                   std::uint8_t(alpha * color.r), color.a};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x)
            std::memcpy(buffer->baseAddress() + std::size_t(y) * buffer->bytesPerRow() + std::size_t(x) * 4, pixel, 4);
    return buffer;
}

} // namespace dorv::PixelBuffers
