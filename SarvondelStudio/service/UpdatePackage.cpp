#include "SarvondelStudio/service/UpdatePackage.h"

#include "DorvCore/util/HexDigit.h"

#include <archive.h>
#include <archive_entry.h>
#include <openssl/evp.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace dorv::UpdatePackage {

namespace {

UpdateError systemError(const std::string &what) {
    return UpdateError{0, what + ": " + std::strerror(errno)};
}

std::optional<std::vector<unsigned char>> fromHex(const std::string &text) {
    if (text.size() % 2 != 0)
        return std::nullopt;
    std::vector<unsigned char> bytes;
    for (std::size_t i = 0; i < text.size(); i += 2) {
        int high = hexDigitValue(text[i]), low = hexDigitValue(text[i + 1]);
        if (high < 0 || low < 0)
            return std::nullopt;
        bytes.push_back(static_cast<unsigned char>(high * 16 + low));
    }
    return bytes;
}

// A read-only mapping of a whole regular file; an empty file maps to nothing. Anything else (a folder, a
// FIFO, which is not waited on) is not ok.
class MappedFile {
public:
    explicit MappedFile(const std::string &path) {
        fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd_ < 0)
            return;
        struct stat info {};
        if (::fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode))
            return;
        size_ = std::size_t(info.st_size);
        if (size_ > 0) {
            void *at = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd_, 0);
            if (at == MAP_FAILED)
                return;
            data_ = static_cast<const unsigned char *>(at);
            ::madvise(at, size_, MADV_SEQUENTIAL);
        }
        ok_ = true;
    }
    ~MappedFile() {
        if (data_)
            ::munmap(const_cast<unsigned char *>(data_), size_);
        if (fd_ >= 0)
            ::close(fd_);
    }
    MappedFile(const MappedFile &) = delete;
    MappedFile &operator=(const MappedFile &) = delete;
    bool ok() const { return ok_; }
    const unsigned char *data() const {
        static const unsigned char none = 0;
        return data_ ? data_ : &none;
    }
    std::size_t size() const { return size_; }

private:
    int fd_ = -1;
    const unsigned char *data_ = nullptr;
    std::size_t size_ = 0;
    bool ok_ = false;
};

// The components of a relative archive path with "." and empty ones dropped; none for an absolute path
// or one with "..".
std::optional<std::vector<std::string>> insidePath(const std::string &path) {
    if (path.empty() || path.front() == '/')
        return std::nullopt;
    std::vector<std::string> parts;
    std::size_t at = 0;
    while (at <= path.size()) {
        std::size_t slash = path.find('/', at);
        std::string part = path.substr(at, slash == std::string::npos ? std::string::npos : slash - at);
        if (part == "..")
            return std::nullopt;
        if (!part.empty() && part != ".")
            parts.push_back(part);
        if (slash == std::string::npos)
            break;
        at = slash + 1;
    }
    return parts;
}

std::string why(archive *a) {
    const char *text = archive_error_string(a);
    return text ? text : "erro desconhecido";
}

struct ReadArchive {
    archive *a = archive_read_new();
    ~ReadArchive() { archive_read_free(a); }
};

struct WriteArchive {
    archive *a = archive_write_disk_new();
    ~WriteArchive() { archive_write_free(a); }
};

std::optional<UpdateError> openArchive(archive *a, const std::string &path) {
    archive_read_support_filter_gzip(a);
    archive_read_support_format_tar(a);
    if (archive_read_open_filename(a, path.c_str(), 1 << 16) != ARCHIVE_OK)
        return UpdateError{0, "pacote ilegível: " + why(a)};
    return std::nullopt;
}

UpdateError unreadable(archive *a) {
    return UpdateError{0, "pacote ilegível: " + why(a)};
}

UpdateError unwritable(archive *a) {
    return UpdateError{0, "falha ao desempacotar: " + why(a)};
}

// Calls `body` with every entry of the package at `path`, in order, until it answers a failure.
std::optional<UpdateError>
forEachEntry(const std::string &path,
             const std::function<std::optional<UpdateError>(archive *, archive_entry *)> &body) {
    ReadArchive reader;
    if (auto failed = openArchive(reader.a, path))
        return failed;
    archive_entry *entry = nullptr;
    for (;;) {
        int read = archive_read_next_header(reader.a, &entry);
        if (read == ARCHIVE_EOF)
            return std::nullopt;
        if (read < ARCHIVE_WARN)
            return unreadable(reader.a);
        if (auto failed = body(reader.a, entry))
            return failed;
    }
}

std::string joinedParts(const std::vector<std::string> &parts, std::size_t count) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i)
        out += (i ? "/" : "") + parts[i];
    return out;
}

// What the first pass knows of every entry, by its path inside the package ("a/b").
struct Listing {
    std::map<std::string, std::string> links; // symbolic link → its target as written
    std::set<std::string> files;              // regular files
    std::set<std::string> seen;               // every path
    std::int64_t bytes = 0;
    std::size_t entries = 0;
};

// Where the symbolic link at `entry` leads when every link on the way is followed, all inside the
// package: false when the way leaves the link's own top folder, starts at the root, or loops.
bool linkStaysInside(const Listing &listing, const std::vector<std::string> &entry, const std::string &target) {
    if (entry.size() < 2)
        return false;
    std::vector<std::string> at(entry.begin(), entry.end() - 1);
    std::vector<std::string> ahead; // components still to walk, the next one last
    auto push = [&](const std::string &path) -> bool {
        if (path.empty() || path.front() == '/')
            return false;
        std::vector<std::string> parts;
        std::size_t from = 0;
        while (from <= path.size()) {
            std::size_t slash = path.find('/', from);
            parts.push_back(path.substr(from, slash == std::string::npos ? std::string::npos : slash - from));
            if (slash == std::string::npos)
                break;
            from = slash + 1;
        }
        ahead.insert(ahead.end(), parts.rbegin(), parts.rend());
        return true;
    };
    if (!push(target))
        return false;
    int followed = 0;
    while (!ahead.empty()) {
        std::string part = std::move(ahead.back());
        ahead.pop_back();
        if (part.empty() || part == ".")
            continue;
        if (part == "..") {
            at.pop_back();
            if (at.empty()) // the top folder itself was left
                return false;
            continue;
        }
        at.push_back(part);
        auto link = listing.links.find(joinedParts(at, at.size()));
        if (link == listing.links.end())
            continue;
        if (++followed > maxLinksFollowed)
            return false;
        at.pop_back();
        if (!push(link->second))
            return false;
    }
    return true;
}

// The first pass, entry by entry: names, kinds and sizes.
std::optional<UpdateError> listEntry(Listing &listing, archive_entry *entry) {
    const char *name = archive_entry_pathname(entry);
    auto parts = name ? insidePath(name) : std::nullopt;
    if (!parts)
        return UpdateError{outsideCode, outsideText};
    if (++listing.entries > maxEntries)
        return UpdateError{tooLargeCode, tooLargeText};
    std::int64_t size = archive_entry_size_is_set(entry) ? archive_entry_size(entry) : 0;
    if (size < 0 || archive_entry_sparse_count(entry) > 0 || size > maxBytes - listing.bytes)
        return UpdateError{tooLargeCode, tooLargeText};
    listing.bytes += size;
    std::string path = joinedParts(*parts, parts->size());
    // A link stands alone at its path for the whole package: nothing before it, nothing after it there,
    // so that what is judged is what lies on disk.
    const bool symbolic = !archive_entry_hardlink(entry) && archive_entry_filetype(entry) == AE_IFLNK;
    if (listing.links.count(path) || (symbolic && !listing.seen.insert(path).second))
        return UpdateError{outsideCode, outsideText};
    listing.seen.insert(path);
    if (const char *hardlink = archive_entry_hardlink(entry)) {
        auto target = insidePath(hardlink);
        // Only to a regular file met before it, in the same top folder.
        if (!target || target->empty() || parts->empty() || target->front() != parts->front() ||
            !listing.files.count(joinedParts(*target, target->size())))
            return UpdateError{outsideCode, outsideText};
        listing.files.insert(path);
        return std::nullopt;
    }
    switch (archive_entry_filetype(entry)) {
    case AE_IFREG:
        listing.files.insert(path);
        return std::nullopt;
    case AE_IFDIR:
        return std::nullopt;
    case AE_IFLNK: {
        const char *target = archive_entry_symlink(entry);
        if (!target || parts->size() < 2)
            return UpdateError{outsideCode, outsideText};
        listing.links[path] = target;
        return std::nullopt;
    }
    default: // devices, FIFOs, sockets
        return UpdateError{outsideCode, outsideText};
    }
}

// After the whole package was listed: every link leads inside its top folder through every link on
// the way, and nothing is written through a link.
std::optional<UpdateError> judgeListing(const Listing &listing, const std::vector<std::vector<std::string>> &paths) {
    for (const auto &parts : paths)
        for (std::size_t n = 1; n < parts.size(); ++n)
            if (listing.links.count(joinedParts(parts, n)))
                return UpdateError{outsideCode, outsideText};
    for (const auto &[path, target] : listing.links)
        if (!linkStaysInside(listing, *insidePath(path), target))
            return UpdateError{outsideCode, outsideText};
    return std::nullopt;
}

std::string joined(const std::string &into, const std::vector<std::string> &parts) {
    std::string out = into;
    for (const auto &part : parts)
        out += "/" + part;
    return out;
}

} // namespace

std::optional<UpdateError> verify(const std::string &path, const std::string &signaturePath,
                                  const std::string &publicKeyHex) {
    auto key = fromHex(publicKeyHex);
    if (!key || key->size() != 32)
        return UpdateError{signatureCode, signatureText};
    // Read like the package: anything but a regular file of 64 bytes is no signature.
    MappedFile signature(signaturePath);
    if (!signature.ok() || signature.size() != 64)
        return UpdateError{signatureCode, signatureText};
    MappedFile package(path);
    if (!package.ok())
        return systemError("não foi possível ler o pacote");
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key->data(), key->size()), EVP_PKEY_free);
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    // Ed25519 signs the message in one piece: the whole mapped package is handed over at once.
    bool good =
        pkey && context && EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, pkey.get()) == 1 &&
        EVP_DigestVerify(context.get(), signature.data(), signature.size(), package.data(), package.size()) == 1;
    if (!good)
        return UpdateError{signatureCode, signatureText};
    return std::nullopt;
}

std::optional<UpdateError> unpack(const std::string &path, const std::string &into) {
    Listing listing;
    std::vector<std::vector<std::string>> paths;
    auto listed = forEachEntry(path, [&](archive *, archive_entry *entry) -> std::optional<UpdateError> {
        if (auto refused = listEntry(listing, entry))
            return refused;
        paths.push_back(*insidePath(archive_entry_pathname(entry)));
        return std::nullopt;
    });
    if (listed)
        return listed;
    if (auto refused = judgeListing(listing, paths))
        return refused;
    std::size_t index = 0;
    WriteArchive writer;
    archive_write_disk_set_options(writer.a, ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_PERM |
                                                 ARCHIVE_EXTRACT_SECURE_NODOTDOT | ARCHIVE_EXTRACT_SECURE_SYMLINKS);
    return forEachEntry(path, [&](archive *reader, archive_entry *entry) -> std::optional<UpdateError> {
        // The file is read a second time: it must hold what the first pass judged.
        const char *name = archive_entry_pathname(entry);
        auto parts = name ? insidePath(name) : std::nullopt;
        if (index >= paths.size() || !parts || *parts != paths[index++])
            return UpdateError{outsideCode, outsideText};
        if (parts->empty())
            return std::nullopt; // the archive's own top folder, "."
        archive_entry_set_pathname(entry, joined(into, *parts).c_str());
        if (const char *hardlink = archive_entry_hardlink(entry))
            archive_entry_set_hardlink(entry, joined(into, *insidePath(hardlink)).c_str());
        archive_entry_set_perm(entry, archive_entry_perm(entry) & ~mode_t(S_ISUID | S_ISGID | S_IWGRP | S_IWOTH));
        if (archive_write_header(writer.a, entry) < ARCHIVE_WARN)
            return unwritable(writer.a);
        if (archive_entry_size(entry) > 0) {
            const void *block = nullptr;
            size_t size = 0;
            la_int64_t offset = 0;
            for (;;) {
                int got = archive_read_data_block(reader, &block, &size, &offset);
                if (got == ARCHIVE_EOF)
                    break;
                if (got < ARCHIVE_WARN)
                    return unreadable(reader);
                if (archive_write_data_block(writer.a, block, size, offset) < ARCHIVE_WARN)
                    return unwritable(writer.a);
            }
        }
        if (archive_write_finish_entry(writer.a) < ARCHIVE_WARN)
            return unwritable(writer.a);
        return std::nullopt;
    });
}

} // namespace dorv::UpdatePackage
