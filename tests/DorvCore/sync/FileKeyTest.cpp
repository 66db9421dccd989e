#include "DorvCore/sync/FileKey.h"

#include "DorvCore/sync/SyncError.h"

#include "core/ProcessRun.h"
#include "core/TempDir.h"

#include <gtest/gtest.h>

#include <random>

using namespace dorv;

namespace {

// An independent computation of the key, written from the description of the format.
constexpr const char *referenceKey = R"(
import hashlib, os, struct, sys
path = sys.argv[1]
size = os.path.getsize(path)
if size <= 4194304:
    regions = [(0, size)]
else:
    q = size // 4
    regions = [(0, 1048576), (q - 131072, 262144), (size // 2 - 131072, 262144),
               (3 * q - 131072, 262144), (size - 1048576, 1048576)]
h = hashlib.sha256(b"KVZQ1" + struct.pack("<q", size))
with open(path, "rb") as f:
    for offset, length in regions:
        f.seek(offset)
        h.update(f.read(length))
print("q1-" + h.hexdigest()[:32])
)";

std::string randomBytes(std::size_t count, unsigned seed) {
    std::mt19937 generator(seed);
    std::string bytes(count, '\0');
    for (auto &byte : bytes)
        byte = char(generator() & 0xff);
    return bytes;
}

TEST(FileKey, RegionsSampleEdgesAndQuarterPoints) {
    using R = FileKey::Region;
    EXPECT_EQ(FileKey::regions(0), (std::vector<R>{{0, 0}}));
    EXPECT_EQ(FileKey::regions(3), (std::vector<R>{{0, 3}}));
    EXPECT_EQ(FileKey::regions(4194304), (std::vector<R>{{0, 4194304}}));
    EXPECT_EQ(
        FileKey::regions(4194305),
        (std::vector<R>{{0, 1048576}, {917504, 262144}, {1966080, 262144}, {3014656, 262144}, {3145729, 1048576}}));
    EXPECT_EQ(
        FileKey::regions(10000000),
        (std::vector<R>{{0, 1048576}, {2368928, 262144}, {4868928, 262144}, {7368928, 262144}, {8951424, 1048576}}));
    // Three times the rounded-down quarter, not three quarters rounded down.
    EXPECT_EQ(FileKey::regions(4194307)[3].offset, 3 * (4194307 / 4) - 131072);
}

TEST(FileKey, MatchesTheReferenceComputation) {
    ASSERT_TRUE(test::haveProgram("python3"));
    test::TempDir dir;
    for (std::size_t size :
         {std::size_t(0), std::size_t(3), std::size_t(4194304), std::size_t(4194305), std::size_t(10000000)}) {
        std::string bytes = randomBytes(size, unsigned(size));
        auto path = dir.write("f" + std::to_string(size), bytes).string();
        auto reference = test::runProcess({"python3", "-c", referenceKey, path});
        ASSERT_EQ(reference.exitCode, 0) << reference.err;
        std::string key = FileKey::computePath(path);
        EXPECT_EQ(key + "\n", reference.out) << size;
        EXPECT_EQ(key.size(), 35u);
        EXPECT_TRUE(key.starts_with("q1-"));
        EXPECT_EQ(FileKey::computeData(bytes), key) << size;
    }
}

TEST(FileKey, OnlySampledBytesAndTheSizeCount) {
    const std::size_t size = 10000000;
    std::string original = randomBytes(size, 7);
    std::string key = FileKey::computeData(original);
    auto changedAt = [&](std::size_t at) {
        std::string copy = original;
        copy[at] = char(copy[at] ^ 0x5a);
        return FileKey::computeData(copy);
    };
    EXPECT_EQ(changedAt(2000000), key); // between the first MiB and the first quarter's region
    EXPECT_EQ(changedAt(6000000), key);
    EXPECT_NE(changedAt(0), key);
    EXPECT_NE(changedAt(2368928), key); // first byte of a middle region
    EXPECT_NE(changedAt(7368928 + 262143), key);
    EXPECT_NE(changedAt(size - 1), key);
    EXPECT_NE(FileKey::computeData(original + "x"), key);
}

TEST(FileKey, ABuilderFedTheBytesInOrderGivesTheSameKey) {
    for (std::size_t size :
         {std::size_t(0), std::size_t(3), std::size_t(4194304), std::size_t(4194305), std::size_t(10000000)}) {
        const std::string bytes = randomBytes(size, unsigned(size) + 1);
        for (std::size_t chunk : {std::size_t(262144), std::size_t(100003)}) {
            FileKey::Builder builder{std::int64_t(size)};
            for (std::size_t at = 0; at < size; at += chunk) {
                EXPECT_FALSE(builder.key()) << size << " incomplete at " << at;
                builder.add(std::int64_t(at), std::string_view(bytes).substr(at, chunk));
            }
            // Just above 4 MiB the middle regions reach back into the first MiB: bytes that went by
            // before they were needed leave the builder without a key, never with a wrong one.
            const auto key = builder.key();
            if (key)
                EXPECT_EQ(*key, FileKey::computeData(bytes)) << size << " in pieces of " << chunk;
            else
                EXPECT_TRUE(size == 4194305 && chunk == 100003) << size << " in pieces of " << chunk;
        }
    }

    // A gap counts only where it hides sampled bytes.
    const std::string bytes = randomBytes(10000000, 5);
    auto withGap = [&](std::size_t from, std::size_t to) {
        FileKey::Builder builder(std::int64_t(bytes.size()));
        builder.add(0, std::string_view(bytes).substr(0, from));
        builder.add(std::int64_t(to), std::string_view(bytes).substr(to));
        return builder.key();
    };
    EXPECT_EQ(withGap(1048576, 2000000), FileKey::computeData(bytes)); // between the first and second regions
    EXPECT_FALSE(withGap(1000000, 1048576));                           // the end of the first MiB
    EXPECT_FALSE(withGap(2368928, 2368929));                           // one byte of a middle region
}

TEST(FileKey, FailuresAndFilesThatAreNotRegular) {
    test::TempDir dir;
    std::string missing = dir.file("missing.mov").string();
    try {
        FileKey::computePath(missing);
        ADD_FAILURE() << "a missing file was keyed";
    } catch (const SyncError &error) {
        EXPECT_EQ(error.message(), "Não foi possível abrir " + missing + ".");
    }
    // A folder opens but is no regular file: it keys as an empty file.
    EXPECT_EQ(FileKey::computePath(dir.path().string()), FileKey::computeData(""));

    // A read that comes back short, as from a file that shrank while being read.
    try {
        FileKey::compute(5000000, [](std::int64_t offset, std::size_t length) {
            // The file ends one byte early: only the very last piece comes back short.
            return std::string(offset + std::int64_t(length) < 5000000 ? length : length - 1, 'x');
        });
        ADD_FAILURE() << "a short read was accepted";
    } catch (const SyncError &error) {
        EXPECT_EQ(error.message(), "Arquivo menor que o esperado.");
    }
    // Every read asks for at most 1 MiB, and an error of the read passes through unchanged.
    std::size_t largest = 0;
    FileKey::compute(4194304, [&](std::int64_t, std::size_t length) {
        largest = std::max(largest, length);
        return std::string(length, 'y');
    });
    EXPECT_EQ(largest, 1048576u);
    EXPECT_THROW(FileKey::compute(10, [](std::int64_t, std::size_t) -> std::string { throw SyncError("Erro X"); }),
                 SyncError);
}

} // namespace
