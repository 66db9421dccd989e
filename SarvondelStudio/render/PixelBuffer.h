#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace dorv {

// Pixel formats are named by their four-character codes, packed big-endian into 32 bits
// ('BGRA' = 0x42475241).
constexpr std::uint32_t fourCC(const char (&code)[5]) {
    return (std::uint32_t(std::uint8_t(code[0])) << 24) | (std::uint32_t(std::uint8_t(code[1])) << 16) |
           (std::uint32_t(std::uint8_t(code[2])) << 8) | std::uint32_t(std::uint8_t(code[3]));
}

namespace PixelFormat {
// 8-bit B, G, R, A in memory, 4 bytes a pixel; premultiplied when the producer says it has alpha.
inline constexpr std::uint32_t bgra = fourCC("BGRA");
// Packed 4:2:2: U, Y0, V, Y1 for every two pixels, 2 bytes a pixel.
inline constexpr std::uint32_t uyvy = fourCC("2vuy");
// Bi-planar 4:2:0: a luma plane and an interleaved Cb/Cr plane of half width and height.
inline constexpr std::uint32_t nv12Video = fourCC("420v");
inline constexpr std::uint32_t nv12Full = fourCC("420f");
} // namespace PixelFormat

// A picture in CPU memory: one plane (BGRA, 2vuy) or two (420v, 420f), rows top-down, every row
// starting on a 64-byte boundary. Shared by reference (`std::shared_ptr<PixelBuffer>`); whoever
// publishes a buffer (into a slot, to subscribers) stops writing into it, so readers on other
// threads need no lock for the pixels. Each buffer object has a serial number of its own: a pool
// that recycles memory hands it out as a new object with a new serial, so a serial names one
// content and GPU uploads can be cached by it.
class PixelBuffer {
public:
    struct Plane {
        std::uint8_t *data = nullptr;
        int width = 0; // in samples of this plane (chroma pairs for the Cb/Cr plane)
        int height = 0;
        std::size_t bytesPerRow = 0;
    };

    // Attachments are named values carried with the picture (the compositor's viewport, the
    // YCbCr matrix of a video frame). A value is a text or a list of numbers.
    using Attachment = std::variant<std::string, std::vector<double>>;

    // The key and the values of the YCbCr matrix attachment.
    static constexpr const char *matrixKey = "YCbCrMatrix";
    static constexpr const char *matrixBT601 = "ITU_R_601_4";
    static constexpr const char *matrixBT709 = "ITU_R_709_2";
    static constexpr const char *matrixSMPTE240M = "SMPTE_240M_1995";
    static constexpr const char *matrixBT2020 = "ITU_R_2020";

    // Memory released when the last reference to the buffer goes away.
    using Release = std::function<void()>;

    // A standalone buffer of its own memory; nullptr for an unknown format or a size beyond
    // 16384 x 16384. Sides below 1 count as 1.
    static std::shared_ptr<PixelBuffer> create(std::uint32_t format, int width, int height);

    // Bytes a buffer of this format and size needs, and the row layout it will have. Used by
    // pools to size recycled memory; 0 for an unknown format.
    static std::size_t storageBytes(std::uint32_t format, int width, int height);

    // Wraps memory laid out as `storageBytes` describes; `release` runs when the buffer dies.
    PixelBuffer(std::uint32_t format, int width, int height, std::uint8_t *memory, Release release);
    ~PixelBuffer();
    PixelBuffer(const PixelBuffer &) = delete;
    PixelBuffer &operator=(const PixelBuffer &) = delete;

    std::uint32_t format() const { return format_; }
    int width() const { return width_; }
    int height() const { return height_; }
    std::uint64_t serial() const { return serial_; }
    int planeCount() const { return planeCount_; }
    const Plane &plane(int index) const { return planes_[std::size_t(index)]; }
    std::uint8_t *baseAddress(int plane = 0) const { return planes_[std::size_t(plane)].data; }
    std::size_t bytesPerRow(int plane = 0) const { return planes_[std::size_t(plane)].bytesPerRow; }

    // Thread-safe; attachments are cleared when pooled memory is handed out again.
    void setAttachment(const std::string &key, Attachment value);
    void removeAttachment(const std::string &key);
    std::optional<Attachment> attachment(const std::string &key) const;

private:
    std::uint32_t format_;
    int width_;
    int height_;
    int planeCount_ = 1;
    std::array<Plane, 2> planes_{};
    std::uint64_t serial_;
    Release release_;
    mutable std::mutex attachmentLock_;
    std::map<std::string, Attachment> attachments_;
};

using PixelBufferRef = std::shared_ptr<PixelBuffer>;

} // namespace dorv
