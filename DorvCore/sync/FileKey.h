#pragma once
// The content key of a media file: "q1-" and 32 lower-case hexadecimal digits of a SHA-256 over the
// file's size and a sample of its bytes (the whole file up to 4 MiB; beyond that its first and last MiB
// and 256 KiB around each quarter point). Both computers compute it the same way, so a copy is checked
// and a local file found by it. Stateless; safe on any thread.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dorv::FileKey {

inline constexpr std::string_view prefix = "q1-";

struct Region {
    std::int64_t offset = 0;
    std::int64_t length = 0;
    bool operator==(const Region &) const = default;
};

// The regions hashed for a file of `size` bytes, in hashing order.
std::vector<Region> regions(std::int64_t size);

// The key built from bytes as they pass by, for one file of a known size: each region's bytes must
// come in region order, and bytes outside the regions are passed over. A copy in progress feeds it its
// blocks, so checking the finished copy reads nothing back from the disk.
class Builder {
public:
    // Throws SyncError "SHA-256 indisponível." when the digest cannot be set up.
    explicit Builder(std::int64_t size);
    ~Builder();
    Builder(const Builder &) = delete;
    Builder &operator=(const Builder &) = delete;

    // The file's bytes at `offset`. Bytes of a region already hashed are passed over; a block that
    // starts beyond the next unhashed byte of a region leaves the builder without a key.
    void add(std::int64_t offset, std::string_view bytes);
    // The key once every sampled byte has been added; nothing before that, or after a gap.
    std::optional<std::string> key() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Reads `length` bytes at `offset`; a shorter answer means the file ended early.
using ReadFunction = std::function<std::string(std::int64_t offset, std::size_t length)>;

// The key of a file of `size` bytes read through `read` in pieces of at most 1 MiB. Throws SyncError
// "Arquivo menor que o esperado." when a piece comes back short; an error of `read` passes through.
std::string compute(std::int64_t size, const ReadFunction &read);

// The key of the file at `path`: the size of what was opened when it is a regular file, else 0 (the key
// of an empty file). Throws SyncError "Não foi possível abrir <path>." when it cannot be opened.
std::string computePath(const std::string &path);

// The key of the regular file open as `fd` (read with pread, the descriptor's position untouched);
// anything else keys as an empty file. The descriptor stays open.
std::string computeDescriptor(int fd);

// The key of bytes held in memory as a file of that size; never fails.
std::string computeData(std::string_view bytes);

} // namespace dorv::FileKey
