// Any bytes as a downloaded update package. The first byte picks the check: its signature (any key, any
// signature file, any package: never accepted), or its unpacking into a scratch folder: nothing is
// written outside that folder, no link there leads out of it, what it holds stays within the package
// limits, and a package refused for a hostile entry leaves it empty.
#include "SarvondelStudio/service/UpdatePackage.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

using namespace dorv;
namespace fs = std::filesystem;

namespace {

void check(bool condition) {
    if (!condition)
        std::abort();
}

// <scratch>/a/b/into: the package lies in b, and only "b" may be in a. Removed when the run ends.
struct Scratch {
    Scratch() {
        char pattern[] = "/tmp/update-package-fuzz-XXXXXX";
        const char *made = ::mkdtemp(pattern);
        check(made != nullptr);
        root = made;
    }
    ~Scratch() {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
    fs::path root;
};

const fs::path &scratch() {
    static const Scratch made;
    return made.root;
}

void write(const fs::path &path, const std::uint8_t *data, std::size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(data), std::streamsize(size));
    check(bool(out));
}

// Every entry below `folder` made writable and searchable, then removed.
void clear(const fs::path &folder) {
    std::error_code error;
    for (fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, error), end;
         !error && it != end; it.increment(error))
        if (!it->is_symlink())
            ::chmod(it->path().c_str(), 0700);
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        fs::remove_all(it->path(), error);
}

bool within(const fs::path &inner, const fs::path &outer) {
    auto [end, rest] = std::mismatch(outer.begin(), outer.end(), inner.begin(), inner.end());
    return end == outer.end();
}

void unpackOne(const std::uint8_t *data, std::size_t size) {
    const fs::path b = scratch() / "a" / "b";
    const fs::path into = b / "into";
    fs::create_directories(into);
    clear(scratch() / "a");
    fs::create_directories(into);
    const fs::path package = b / "package.tar.gz";
    write(package, data, size);

    auto refused = UpdatePackage::unpack(package.string(), into.string());

    // Nothing beside the package and the folder, at either level above it.
    for (const fs::path &level : {scratch(), scratch() / "a"})
        for (const auto &entry : fs::directory_iterator(level))
            check(entry.path().filename() == (level == scratch() ? "a" : "b"));
    for (const auto &entry : fs::directory_iterator(b))
        check(entry.path() == into || entry.path() == package);

    const fs::path real = fs::canonical(into);
    std::int64_t bytes = 0;
    std::size_t entries = 0;
    std::error_code error;
    for (fs::recursive_directory_iterator it(into, error), end; !error && it != end; it.increment(error)) {
        ++entries;
        struct stat info {};
        check(::lstat(it->path().c_str(), &info) == 0);
        if (S_ISLNK(info.st_mode)) {
            std::error_code resolved;
            fs::path target = fs::weakly_canonical(it->path(), resolved);
            check(resolved || within(target, real));
        } else if (S_ISREG(info.st_mode)) {
            bytes += info.st_size;
            check((info.st_mode & (S_ISUID | S_ISGID | S_IWGRP | S_IWOTH)) == 0);
        } else {
            check(S_ISDIR(info.st_mode));
        }
    }
    check(bytes <= UpdatePackage::maxBytes && entries <= UpdatePackage::maxEntries);
    if (refused && refused->code == UpdatePackage::outsideCode)
        check(entries == 0);
}

void verifyOne(const std::uint8_t *data, std::size_t size) {
    // A key of 64 hex digits made from the first 32 bytes, a signature file of the next `length` bytes.
    if (size < 34)
        return;
    static const char digits[] = "0123456789abcdef";
    std::string key;
    for (std::size_t i = 0; i < 32; ++i) {
        key += digits[data[i] >> 4];
        key += digits[data[i] & 15];
    }
    std::size_t length = std::min<std::size_t>(data[32], size - 33);
    const fs::path signature = scratch() / "package.sig", package = scratch() / "package";
    write(signature, data + 33, length);
    write(package, data + 33 + length, size - 33 - length);
    auto refused = UpdatePackage::verify(package.string(), signature.string(), key);
    check(refused.has_value() && refused->code == UpdatePackage::signatureCode);
    fs::remove(signature);
    fs::remove(package);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size < 1)
        return 0;
    if (data[0] == 'S')
        verifyOne(data + 1, size - 1);
    else
        unpackOne(data + 1, size - 1);
    return 0;
}
