/*
 * Computes the content key of a file. A SHA-256 is started with a fixed label and the size as
 * eight little-endian bytes, then fed the bytes of the sampled regions in order. The key is the
 * prefix followed by the hex form of the first 16 digest bytes. regions() picks what is sampled,
 * and Builder hashes those regions from blocks offered at rising offsets, tracking the current
 * region and how much of it is done. compute drives a Builder through a read function in pieces of
 * at most 1 MiB, and computeDescriptor, computePath and computeData supply that function for a
 * descriptor, a path and memory.
 */
#include "DorvCore/sync/FileKey.h"

#include "DorvCore/sync/SyncError.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace dorv::FileKey {

namespace {

// Files up to wholeLimit are hashed whole; beyond it, edge is the length of the first and last
// regions, middle the length of each quarter-point region, and piece the most asked of one read.
constexpr std::int64_t wholeLimit = 4 * 1024 * 1024;
constexpr std::int64_t edge = 1024 * 1024;
constexpr std::int64_t middle = 256 * 1024;
constexpr std::size_t piece = 1024 * 1024;
// Hashed before anything else, so every key depends on it.
constexpr std::string_view label = "KVZQ1";

std::string systemText(int error) {
    char buffer[256];
    return std::string(strerror_r(error, buffer, sizeof buffer));
}

struct DigestDeleter {
    void operator()(EVP_MD_CTX *context) const { EVP_MD_CTX_free(context); }
};

// Reads up to `length` bytes at `offset`, fewer only at the end of the file.
std::string readAt(int fd, std::int64_t offset, std::size_t length) {
    // EINTR is retried, end of file trims the result, and any other error throws.
    std::string bytes(length, '\0');
    std::size_t got = 0;
    while (got < length) {
        ssize_t n = ::pread(fd, bytes.data() + got, length - got, off_t(offset + std::int64_t(got)));
        if (n > 0)
            got += std::size_t(n);
        else if (n == 0)
            break;
        else if (errno != EINTR)
            throw SyncError(systemText(errno));
    }
    bytes.resize(got);
    return bytes;
}

} // namespace

std::vector<Region> regions(std::int64_t size) {
    // A negative size gives one region of length 0, so nothing is read.
    if (size <= wholeLimit)
        return {{0, size < 0 ? 0 : size}};
    // Example: size 10485760 gives quarter 2621440 and the regions {0,1048576}, {2490368,262144},
    // {5111808,262144}, {7733248,262144} and {9437184,1048576}.
    std::int64_t quarter = size / 4;
    return {{0, edge},
            {quarter - middle / 2, middle},
            {size / 2 - middle / 2, middle},
            {3 * quarter - middle / 2, middle},
            {size - edge, edge}};
}

// broken is set once and never cleared, so a gap leaves the builder without a key for good.
struct Builder::Impl {
    std::unique_ptr<EVP_MD_CTX, DigestDeleter> context{EVP_MD_CTX_new()};
    std::vector<Region> regions;
    std::size_t index = 0;  // the region being hashed
    std::int64_t taken = 0; // of its bytes
    bool broken = false;
};

Builder::Builder(std::int64_t size) : impl_(std::make_unique<Impl>()) {
    EVP_MD_CTX *context = impl_->context.get();
    if (!context || EVP_DigestInit_ex(context, EVP_sha256(), nullptr) != 1)
        throw SyncError("SHA-256 indisponível.");
    EVP_DigestUpdate(context, label.data(), label.size());
    unsigned char sizeBytes[8];
    // A negative size is hashed as its two's-complement bit pattern.
    auto raw = std::uint64_t(size);
    for (int i = 0; i < 8; ++i)
        sizeBytes[i] = static_cast<unsigned char>(raw >> (8 * i));
    EVP_DigestUpdate(context, sizeBytes, sizeof sizeBytes);
    impl_->regions = regions(size);
}

Builder::~Builder() = default;

void Builder::add(std::int64_t offset, std::string_view bytes) {
    Impl &d = *impl_;
    const std::int64_t end = offset + std::int64_t(bytes.size());
    // next is the first unhashed byte of the current region. One block can finish a region and go
    // on into the next; for example, with regions {0,100} and {150,50}, add(0, 200 bytes) hashes
    // bytes 0 to 99, then bytes 150 to 199.
    while (!d.broken && d.index < d.regions.size()) {
        const Region &region = d.regions[d.index];
        const std::int64_t next = region.offset + d.taken;
        const std::int64_t regionEnd = region.offset + region.length;
        if (next >= regionEnd) {
            ++d.index;
            d.taken = 0;
            continue;
        }
        // Also covers a block that repeats bytes already hashed.
        if (end <= next)
            return; // nothing of what is still needed
        if (offset > next) {
            d.broken = true; // a needed byte went by unseen
            return;
        }
        const std::int64_t count = std::min(end, regionEnd) - next;
        EVP_DigestUpdate(d.context.get(), bytes.data() + (next - offset), std::size_t(count));
        d.taken += count;
        if (next + count < regionEnd)
            return;
    }
}

std::optional<std::string> Builder::key() const {
    const Impl &d = *impl_;
    if (d.broken)
        return std::nullopt;
    // Every region from the current one onward must be fully taken; a region of length 0 counts as
    // done.
    for (std::size_t i = d.index; i < d.regions.size(); ++i)
        if (d.regions[i].length > (i == d.index ? d.taken : 0))
            return std::nullopt;
    // Finished on a copy of the state, so asking twice gives the same answer.
    std::unique_ptr<EVP_MD_CTX, DigestDeleter> copy(EVP_MD_CTX_new());
    if (!copy || EVP_MD_CTX_copy_ex(copy.get(), d.context.get()) != 1)
        return std::nullopt;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digestLength = 0;
    EVP_DigestFinal_ex(copy.get(), digest, &digestLength);
    static constexpr char hex[] = "0123456789abcdef";
    std::string key(prefix);
    // Only 16 of the digest's bytes are used, giving 32 hex digits.
    for (int i = 0; i < 16; ++i) {
        key.push_back(hex[digest[i] >> 4]);
        key.push_back(hex[digest[i] & 15]);
    }
    return key;
}

std::string compute(std::int64_t size, const ReadFunction &read) {
    Builder builder(size);
    // Each piece starts exactly where the builder expects its next byte, so the builder never sees
    // a gap here.
    for (const Region &region : regions(size)) {
        for (std::int64_t position = 0; position < region.length;) {
            auto n = std::size_t(std::min<std::int64_t>(region.length - position, std::int64_t(piece)));
            std::string bytes = read(region.offset + position, n);
            if (bytes.size() != n)
                throw SyncError("Arquivo menor que o esperado.");
            builder.add(region.offset + position, bytes);
            position += std::int64_t(n);
        }
    }
    auto key = builder.key();
    if (!key)
        throw SyncError("SHA-256 indisponível.");
    return *key;
}

std::string computeDescriptor(int fd) {
    struct stat info {};
    // A failed fstat or a file that is not regular keys as an empty file.
    std::int64_t size = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) ? std::int64_t(info.st_size) : 0;
    if (size > wholeLimit) {
        // Ask for every sampled region at once so a cold disk reads them in one sweep, not one by one.
        for (const Region &region : regions(size))
            (void)::posix_fadvise(fd, off_t(region.offset), off_t(region.length), POSIX_FADV_WILLNEED);
    }
    return compute(size, [fd](std::int64_t offset, std::size_t length) { return readAt(fd, offset, length); });
}

std::string computePath(const std::string &path) {
    // Non-blocking so that a FIFO or a device does not hold the open; a regular file reads as usual.
    int fd = path.find('\0') == std::string::npos ? ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK) : -1;
    if (fd < 0)
        throw SyncError("Não foi possível abrir " + path + ".");
    // The descriptor is closed on success and on any exception.
    try {
        std::string key = computeDescriptor(fd);
        ::close(fd);
        return key;
    } catch (...) {
        ::close(fd);
        throw;
    }
}

std::string computeData(std::string_view bytes) {
    try {
        return compute(std::int64_t(bytes.size()), [bytes](std::int64_t offset, std::size_t length) {
            // An offset past the end gives an empty string, which compute rejects as a short
            // piece.
            if (offset < 0 || std::size_t(offset) > bytes.size())
                return std::string();
            return std::string(bytes.substr(std::size_t(offset), length));
        });
    } catch (...) {
        // Any failure yields the prefix alone, which never equals a full key.
        return std::string(prefix);
    }
}

} // namespace dorv::FileKey
