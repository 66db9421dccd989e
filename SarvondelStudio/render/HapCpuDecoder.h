#pragma once
#include "DorvCore/util/HapFrameDecoder.h"
#include "SarvondelStudio/render/PixelBuffer.h"

#include <cstdint>

namespace dorv {

// Decodes Hap textures on the CPU, for GPUs without block-compressed formats and for processes run
// with `DORV_HAP_CPU`. Block decoders turn one 4 x 4 block into 16 pixels, row by row; the frame
// decoder turns a whole Hap frame into a premultiplied BGRA picture.
namespace HapCpuDecoder {

// Sixteen pixels of four bytes in R, G, B, A order, row by row.
using Rgba16 = std::uint8_t[64];

// BC1 (8 bytes): four colours, or three and transparent black when the first colour is not greater.
void decodeBC1(const std::uint8_t *block, Rgba16 out);
// BC3 (16 bytes): an interpolated alpha block, then a BC1 colour block always read with four colours.
void decodeBC3(const std::uint8_t *block, Rgba16 out);
// BC4 (8 bytes): one channel; 16 values.
void decodeBC4(const std::uint8_t *block, std::uint8_t out[16]);
// BC7 (16 bytes), all eight modes; a reserved block gives transparent black.
void decodeBC7(const std::uint8_t *block, Rgba16 out);

// The frame `decoder` decoded last, `width` x `height` pixels, into `into` (a BGRA buffer of at
// least that size), premultiplied. `hasAlpha` tells whether the frame carries alpha (Hap Alpha,
// Hap R and Hap Q Alpha). False for a format list that makes no picture or a plane shorter than
// the picture needs; `into` may then be partly written. Rows of blocks are shared among up to
// `threads` threads (the calling thread among them).
bool decode(const HapFrameDecoder &decoder, int width, int height, PixelBuffer &into, bool &hasAlpha, int threads = 1);

} // namespace HapCpuDecoder

} // namespace dorv
