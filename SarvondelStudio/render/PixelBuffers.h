#pragma once
#include "DorvCore/util/HexColor.h"
#include "SarvondelStudio/render/PixelBuffer.h"

#include <QImage>

#include <optional>
#include <string>
#include <utility>

namespace dorv {

// Conversions between pixel buffers and images, image files and solid colours. Safe on any thread.
namespace PixelBuffers {

// A picture with the alpha flag its producer gives it.
struct Picture {
    PixelBufferRef buffer;
    bool hasAlpha = false;
};

// The buffer as an image that owns a copy of its pixels: premultiplied ARGB, or RGB ignoring the
// alpha byte when `opaque`. Buffers of other formats go through `PixelConverter::shared()` first.
// A null image when the buffer cannot be converted.
QImage toImage(const PixelBuffer &buffer, bool opaque);

// The image in a new BGRA buffer, premultiplied, first row at the top; `hasAlpha` tells whether the
// image has an alpha channel. Empty for a null image.
std::optional<Picture> fromImage(const QImage &image);

// An image file decoded into a buffer; empty when the file does not decode.
std::optional<Picture> load(const std::string &path);

// A 2 x 2 BGRA buffer of one colour, premultiplied (each channel truncated after multiplying by
// a / 255).
PixelBufferRef solid(HexColor::ARGB color);

} // namespace PixelBuffers

} // namespace dorv
