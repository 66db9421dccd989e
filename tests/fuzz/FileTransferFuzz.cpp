// The slave's side of one file copy against a master that answers anything: a target name that may climb
// out of the media folder, a partial file left by an earlier copy (or a link or a folder in its place, or
// a link at the target), then FileStart, data, FileEnd, FileError and other frames with any offsets and
// sizes, written to a socket pair whose master end then closes. Whatever the copy does:
// - nothing outside the media folder changes (the folder lies deep enough that any climb lands in the
//   scratch tree, which is compared after every input);
// - the copy asks for a whole MiB of the partial file at most;
// - no file it writes grows beyond the size the listing gave (or, with none, the size the master named);
// - a copy that succeeds leaves the partial file's kept bytes followed by the data sent, at the target
//   inside the folder, with the size announced and the key it answers.
#include "DorvCore/model/PathUtil.h"
#include "DorvCore/sync/FileKey.h"
#include "DorvCore/sync/FileMessages.h"
#include "DorvCore/sync/FileTransfer.h"
#include "DorvCore/sync/FrameCodec.h"
#include "DorvCore/sync/FramedSocket.h"
#include "DorvCore/sync/SyncEnvelope.h"
#include "DorvCore/sync/SyncError.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <string>
#include <vector>

using namespace dorv;
namespace fs = std::filesystem;

namespace {

constexpr std::int64_t mebibyte = 1024 * 1024;
// Bytes of data frames in one input: the master writes them all before the copy reads, so they must
// fit the socket pair's buffer.
constexpr std::size_t dataBudget = 96 * 1024;
// A target name of at most this many bytes climbs at most 16 folders ("../" each).
constexpr std::size_t longestName = 48;

[[noreturn]] void fail(const char *what) {
    std::fprintf(stderr, "FileTransferFuzz: %s\n", what);
    std::abort();
}

std::string readAll(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The scratch tree: the media folder 17 levels below its root, and a folder beside the levels with a
// file that links planted in the media folder point at.
struct Scratch {
    std::string root;
    std::string folder;
    std::string sentinel;

    Scratch() {
        // In memory where the system has it: a finished copy is flushed to its disk.
        std::string pattern =
            (fs::is_directory("/dev/shm") ? "/dev/shm" : "/tmp") + std::string("/dorv-file-fuzz-XXXXXX");
        if (!::mkdtemp(pattern.data()))
            fail("no scratch folder");
        root = pattern;
        std::string deep = root;
        for (int level = 0; level < 17; ++level)
            deep += "/n";
        folder = deep + "/Sincronizado";
        fs::create_directories(folder);
        fs::create_directories(root + "/fora");
        sentinel = root + "/fora/original.mov";
        std::ofstream(sentinel) << "bytes that stay";
    }

    // The state of everything outside the media folder: each folder on the way down and the one beside
    // them (an entry made, removed or renamed in a folder changes its times), and the file in it.
    std::string outside() const {
        std::string state = readAll(sentinel);
        std::vector<std::string> paths{root + "/fora", sentinel};
        for (std::string path = folder; path != root;)
            paths.push_back(path = fs::path(path).parent_path().string());
        for (const auto &path : paths) {
            struct stat info {};
            if (::lstat(path.c_str(), &info) != 0)
                fail("an entry outside the media folder vanished");
            for (const long field :
                 {long(info.st_mode), long(info.st_nlink), long(info.st_size), long(info.st_mtim.tv_sec),
                  long(info.st_mtim.tv_nsec), long(info.st_ctim.tv_sec), long(info.st_ctim.tv_nsec)})
                state += " " + std::to_string(field);
        }
        return state;
    }

    ~Scratch() {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }

    void clearFolder() const {
        std::error_code ignored;
        for (const auto &entry : fs::directory_iterator(folder))
            fs::remove_all(entry.path(), ignored);
    }
};

Scratch &scratch() {
    static Scratch instance;
    return instance;
}

// Any text, or a path of a few parts where climbing out, staying put and going down are common.
std::string pickName(FuzzedDataProvider &input) {
    if (input.ConsumeBool())
        return input.ConsumeRandomLengthString(longestName);
    static const std::string parts[] = {"..", ".", "", "sub", "clip.mov"};
    std::string name;
    const int count = input.ConsumeIntegralInRange(1, 5);
    for (int i = 0; i < count; ++i) {
        const auto choice = input.ConsumeIntegralInRange<std::size_t>(0, std::size(parts));
        name += (i > 0 ? "/" : "") + (choice < std::size(parts) ? parts[choice] : input.ConsumeRandomLengthString(6));
    }
    return name.substr(0, longestName);
}

// Whether `copied` is the first `kept` bytes of a partial file that begins with `head` and is a hole
// after it, followed by `sent`.
bool keptThenSent(const std::string &copied, const std::string &head, std::size_t kept, const std::string &sent) {
    if (copied.size() != kept + sent.size() || copied.compare(kept, sent.size(), sent) != 0)
        return false;
    const std::size_t written = std::min(head.size(), kept);
    return copied.compare(0, written, head, 0, written) == 0 && copied.find_first_not_of('\0', written) >= kept;
}

// A size or offset: near one of the places a copy cares about, or anything.
std::int64_t pickNumber(FuzzedDataProvider &input, std::int64_t near) {
    switch (input.ConsumeIntegralInRange(0, 3)) {
    case 0:
        return near;
    case 1:
        return std::int64_t(std::uint64_t(near) + std::uint64_t(input.ConsumeIntegralInRange<std::int64_t>(-3, 3)));
    case 2:
        return input.ConsumeIntegralInRange<std::int64_t>(0, 3 * mebibyte);
    default:
        return input.ConsumeIntegral<std::int64_t>();
    }
}

std::int64_t sizeOf(const std::string &path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) ? std::int64_t(info.st_size) : -1;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const Scratch &place = scratch();
    static const std::string before = place.outside();
    FuzzedDataProvider input(data, size);

    const std::string name = pickName(input);
    const std::string target = place.folder + "/" + name;
    const std::int64_t listed = pickNumber(input, input.ConsumeBool() ? mebibyte : 0);
    std::optional<std::string> key;
    if (input.ConsumeBool())
        key = "q1-" + std::string(32, '0');

    // Where the target lies once "." and ".." are taken out; none for a name no path can hold.
    const std::string standard = name.find('\0') == std::string::npos ? PathUtil::standardize(target) : "";
    const std::string partial = standard + ".dorvpart";
    // What an earlier copy or someone else left.
    std::string head; // the first bytes of a partial file, the rest of which is a hole
    std::int64_t keptSize = 0;
    const int planted = input.ConsumeIntegralInRange(0, 4);
    if (planted != 0 && standard.starts_with(place.folder + "/")) {
        std::error_code ignored;
        fs::create_directories(fs::path(standard).parent_path(), ignored);
        if (planted == 1) {
            head = input.ConsumeBytesAsString(input.ConsumeIntegralInRange(0, 64));
            const std::int64_t length = std::max<std::int64_t>(
                input.ConsumeIntegralInRange<std::int64_t>(0, 2) * mebibyte + input.ConsumeIntegralInRange(-2, 4096),
                0);
            head.resize(std::min<std::size_t>(head.size(), std::size_t(length)));
            const int fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            if (fd >= 0 && ::write(fd, head.data(), head.size()) == std::int64_t(head.size()) &&
                ::ftruncate(fd, off_t(length)) == 0)
                keptSize = length;
            if (fd >= 0)
                ::close(fd);
        } else if (planted == 2) {
            fs::create_symlink(place.sentinel, partial, ignored);
        } else if (planted == 3) {
            fs::create_symlink(place.sentinel, standard, ignored);
        } else {
            fs::create_directories(partial, ignored);
        }
    }

    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
        fail("no socket pair");
    (void)::fcntl(ends[1], F_SETFL, ::fcntl(ends[1], F_GETFL) | O_NONBLOCK);
    FramedSocket slave(ends[0], SystemMonotonicClock::shared());
    FramedSocket master(ends[1], SystemMonotonicClock::shared());

    // The master's answers, all written before the copy starts. A copy reads up to the first FileEnd:
    // the data frames before it are what a successful copy received. A raw frame or a message of any
    // type before that leaves the outcome unknown to this model.
    std::optional<FileStartBody> start; // the first message sent, when it is a start
    bool said = false;                   // whether a message was sent yet
    std::string sent;
    bool ended = false;
    bool unknown = false;
    std::int64_t position = 0;
    std::size_t budget = dataBudget;
    try {
        const int messages = input.ConsumeIntegralInRange(0, 12);
        for (int i = 0; i < messages && input.remaining_bytes() > 0; ++i) {
            const int kind = input.ConsumeIntegralInRange(0, 6);
            unknown = unknown || (!ended && kind >= 5);
            switch (kind) {
            case 0: {
                FileStartBody body{name, pickNumber(input, listed), pickNumber(input, keptSize - keptSize % mebibyte)};
                master.send(SyncMessageType::fileStart, body);
                if (!said)
                    start = body, position = body.offset;
                break;
            }
            case 1: {
                // The rest of the file in one block, as a copy that goes well ends.
                std::int64_t rest = -1;
                if (!start || __builtin_sub_overflow(start->size, position, &rest) || rest < 0 ||
                    rest > std::int64_t(budget))
                    continue; // nothing sent
                const std::string block(std::size_t(rest), char(input.ConsumeIntegral<std::uint8_t>()));
                budget -= block.size();
                master.sendRaw(FrameCodec::encodeData(position, block));
                position = start->size;
                if (!ended)
                    sent += block;
                break;
            }
            case 2: {
                const bool inOrder = input.ConsumeBool();
                std::string block = input.ConsumeBytesAsString(input.ConsumeIntegralInRange<std::size_t>(0, 4096));
                block.resize(std::min(budget, std::size_t(input.ConsumeIntegralInRange(0, 16384))), 'd');
                budget -= block.size();
                const std::int64_t offset =
                    inOrder ? position : pickNumber(input, position) & std::numeric_limits<std::int64_t>::max();
                master.sendRaw(FrameCodec::encodeData(offset, block));
                position = std::int64_t(std::uint64_t(offset) + block.size()); // wraps past the largest offset
                if (!ended)
                    sent += block;
                break;
            }
            case 3:
                master.send(SyncMessageType::fileEnd, FileEndBody{pickNumber(input, position)});
                ended = true;
                break;
            case 4:
                master.send(SyncMessageType::fileError, FileErrorBody{input.ConsumeRandomLengthString(32)});
                break;
            case 5: {
                const auto kind = input.ConsumeIntegral<std::uint8_t>();
                master.sendRaw(FrameCodec::encode(kind, input.ConsumeRandomLengthString(64)));
                break;
            }
            default:
                master.send(input.ConsumeRandomLengthString(16), FileEndBody{pickNumber(input, position)});
                break;
            }
            said = true;
        }
    } catch (const SyncError &) {
        // The socket pair's buffer is full: the master has said all it can.
    }
    (void)::shutdown(ends[1], SHUT_WR);

    const int goingFor = input.ConsumeIntegralInRange(1, 64);
    int asked = 0;
    TransferInfo info(name, name, listed);
    std::optional<std::string> got;
    try {
        got = FileClient::fetch(slave, name, key, place.folder, target, info, [&] { return ++asked < goingFor; });
    } catch (const SyncError &) {
    }

    // The request, when the copy got that far: at most the whole MiBs of the partial file.
    slave.close();
    std::optional<Frame> request;
    try {
        request = master.read(1000);
    } catch (const SyncError &) {
    }
    master.close();
    if (request) {
        auto body = SyncEnvelope::decode(request->payload).body<FileRequestBody>();
        if (!body || body->offset < 0 || body->offset % mebibyte != 0 || body->offset > keptSize)
            fail("the copy asked for bytes it does not hold");
    }

    if (place.outside() != before)
        fail("something outside the media folder changed");

    // Sizes: no file in the folder beyond the listing, or the master's size without one.
    if (listed > 0 || start) {
        const std::int64_t bound = listed > 0 ? listed : start->size;
        for (const auto &entry : fs::recursive_directory_iterator(place.folder))
            if (sizeOf(entry.path().string()) > std::max(bound, keptSize))
                fail("a file grew beyond the listed size");
    }

    if (got) {
        if (planted == 2 || planted == 4 || !standard.starts_with(place.folder + "/"))
            fail("a copy succeeded over a planted entry or outside the folder");
        const std::int64_t copiedSize = sizeOf(standard);
        if (copiedSize < 0 || (listed > 0 && copiedSize != listed) || sizeOf(partial) >= 0 || !info.done ||
            info.received.load() != copiedSize)
            fail("the copy's size, partial file or progress is wrong");
        if (*got != FileKey::computePath(standard) || (key && *got != *key))
            fail("the copy's key is not its content's");
        if (!unknown && (!start || copiedSize != start->size ||
                         !keptThenSent(readAll(standard), head, std::size_t(start->offset), sent)))
            fail("the copy holds other bytes than the kept part and the data sent");
    }

    place.clearFolder();
    return 0;
}
