#include "DorvCore/sync/FileTransfer.h"

#include "DorvCore/json/DotNetJson.h"
#include "DorvCore/model/PathUtil.h"
#include "DorvCore/sync/FileKey.h"
#include "DorvCore/sync/FileMessages.h"
#include "DorvCore/sync/SyncError.h"
#include "DorvCore/sync/SyncText.h"
#include "DorvCore/syncdoc/MediaLocator.h"
#include "DorvCore/syncdoc/PortablePath.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <new>
#include <thread>
#include <vector>

namespace dorv {

namespace {

constexpr std::int64_t mebibyte = 1024 * 1024;
constexpr int serverIdleMs = 600000;
// What the framed socket says when a read timed out.
constexpr const char *noAnswerText = "Sem resposta do outro computador.";
// How often a connection waiting for its next request looks whether the engine still runs.
constexpr int serverPollMs = 200;
constexpr int firstAnswerMs = 30000;
constexpr int dataMs = 60000;
constexpr double longestSleepMs = 1000;
const char *const partialSuffix = ".dorvpart";

std::string systemText(int error) {
    char buffer[256];
    return std::string(strerror_r(error, buffer, sizeof buffer));
}

// A descriptor closed when it goes out of scope, whatever ends the scope.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd = -1) : fd_(fd) {}
    ~FileDescriptor() { close(); }
    FileDescriptor(const FileDescriptor &) = delete;
    FileDescriptor &operator=(const FileDescriptor &) = delete;
    int get() const { return fd_; }
    void close() {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_;
};

// Reads up to `length` bytes at `offset`; fewer only at the end of the file, -1 on an error.
long readAt(int fd, char *into, std::size_t length, std::int64_t offset) {
    std::size_t got = 0;
    while (got < length) {
        ssize_t n = ::pread(fd, into + got, length - got, off_t(offset + std::int64_t(got)));
        if (n > 0)
            got += std::size_t(n);
        else if (n == 0)
            break;
        else if (errno != EINTR)
            return got > 0 ? long(got) : -1;
    }
    return long(got);
}

// Writes all of `bytes` at `offset`; false when the disk took fewer.
bool writeAt(int fd, std::string_view bytes, std::int64_t offset) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::pwrite(fd, bytes.data() + done, bytes.size() - done, off_t(offset + std::int64_t(done)));
        if (n > 0)
            done += std::size_t(n);
        else if (n < 0 && errno == EINTR)
            continue;
        else
            return false;
    }
    return true;
}

// The envelope of a JSON frame; a frame that is no envelope fails as a sync error like every other
// failure of a copy.
SyncEnvelope decodeEnvelope(std::string_view payload) {
    try {
        return SyncEnvelope::decode(payload);
    } catch (const SyncError &) {
        throw;
    } catch (const std::exception &error) {
        throw SyncError(error.what());
    }
}

} // namespace

// --- TokenBucket ---

TokenBucket::TokenBucket(const MonotonicClock &clock) : clock_(clock), last_(clock.nowMs()) {}

double TokenBucket::take(std::int64_t bytes) {
    double now = clock_.nowMs();
    double rate = bytesPerSecond;
    if (!(rate > 0)) {
        last_ = now;
        return 0;
    }
    tokens_ = std::min(tokens_ + rate * (now - last_) / 1000.0, burst_) - double(bytes);
    last_ = now;
    if (tokens_ >= 0)
        return 0;
    return -tokens_ / rate * 1000.0;
}

// --- TransferInfo ---

TransferInfo::TransferInfo(std::string remotePath, std::string name, std::int64_t size)
    : remotePath(std::move(remotePath)), name(std::move(name)), size(size) {}

TransferInfo::TransferInfo(const TransferInfo &other)
    : remotePath(other.remotePath), name(other.name), size(other.size.load()), received(other.received.load()),
      error(other.error), done(other.done.load()), active(other.active.load()) {}

TransferInfo &TransferInfo::operator=(const TransferInfo &other) {
    if (this != &other) {
        remotePath = other.remotePath;
        name = other.name;
        size = other.size.load();
        received = other.received.load();
        error = other.error;
        done = other.done.load();
        active = other.active.load();
    }
    return *this;
}

double TransferInfo::percent() const {
    std::int64_t total = size.load();
    if (total <= 0)
        return done.load() ? 100 : 0;
    return std::min(double(received.load()) * 100.0 / double(total), 100.0);
}

// --- FileServer ---

namespace FileServer {

namespace {

void trySend(FramedSocket &socket, std::string_view type, const FileErrorBody &body) {
    try {
        socket.send(type, body);
    } catch (const std::exception &) {
        // The next read meets the broken connection and ends the serve.
    }
}

// Opens the file `resolve` named, read-only, as a regular file; otherwise sends the FileError the
// request deserves and gives -1. Non-blocking so that a FIFO cannot hold the open.
int openServed(FramedSocket &socket, const std::optional<std::string> &local) {
    if (!local || local->find('\0') != std::string::npos) {
        trySend(socket, SyncMessageType::fileError, FileErrorBody{std::string(FileErrorBody::notFound)});
        return -1;
    }
    int fd = ::open(local->c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        int error = errno;
        bool missing = error == ENOENT || error == ENOTDIR;
        trySend(socket, SyncMessageType::fileError,
                FileErrorBody{missing ? std::string(FileErrorBody::notFound)
                                      : FileErrorBody::readError(systemText(error))});
        return -1;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        trySend(socket, SyncMessageType::fileError, FileErrorBody{std::string(FileErrorBody::notFound)});
        return -1;
    }
    return fd;
}

// Room for one block on a page of its own, behind room for its frame header: the system copies page-aligned
// bytes from the file and into the socket much faster than bytes at an odd address.
class BlockBuffer {
public:
    static constexpr std::size_t size = static_cast<std::size_t>(SyncProtocol::chunkSize);
    BlockBuffer() : bytes_(static_cast<char *>(std::aligned_alloc(page, page + size))) {
        if (!bytes_)
            throw std::bad_alloc();
    }
    ~BlockBuffer() { std::free(bytes_); }
    BlockBuffer(const BlockBuffer &) = delete;
    BlockBuffer &operator=(const BlockBuffer &) = delete;
    char *block() { return bytes_ + page; }

private:
    static constexpr std::size_t page = 4096;
    char *bytes_;
};

// Sends one file from `fd`; false when the connection broke and the serve must end.
bool sendFile(FramedSocket &socket, int fd, const FileRequestBody &request, const std::string &local,
              const std::function<double()> &rate, TokenBucket &bucket, BlockBuffer &buffer, SyncLog &log,
              const std::function<bool()> &running) {
    struct stat info {};
    (void)::fstat(fd, &info);
    const std::int64_t size = info.st_size;
    const std::int64_t start = std::min(size, std::max<std::int64_t>(request.offset, 0));
    // Read ahead for a sequential copy, and leave no copied page behind in the cache: a copy must not
    // push the show's own media out of memory.
    (void)::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);

    try {
        socket.send(SyncMessageType::fileStart, FileStartBody{request.path, size, start});
    } catch (const std::exception &) {
        return false;
    }
    // Each block is read in place behind room for its frame header, and header and block leave in one
    // write: no copy, no allocation per block.
    char *const block = buffer.block();
    char *const frame = block - FrameCodec::dataHeaderSize;
    const auto blockRoom = std::int64_t(BlockBuffer::size);
    for (std::int64_t position = start; position < size;) {
        if (!running())
            break;
        auto want = std::size_t(std::min<std::int64_t>(size - position, blockRoom));
        long got = readAt(fd, block, want, position);
        if (got <= 0)
            break;
        (void)::posix_fadvise(fd, off_t(position), off_t(got), POSIX_FADV_DONTNEED);
        bucket.bytesPerSecond = rate();
        double wait = bucket.take(got);
        if (wait > 0)
            std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(std::min(wait, longestSleepMs)));
        FrameCodec::putDataHeader(frame, position, std::size_t(got));
        try {
            socket.sendRaw(std::string_view(frame, FrameCodec::dataHeaderSize + std::size_t(got)));
        } catch (const std::exception &) {
            return false;
        }
        position += got;
    }
    try {
        socket.send(SyncMessageType::fileEnd, FileEndBody{size});
    } catch (const std::exception &) {
        return false;
    }
    // The amount as requested (a negative offset counts whole); a hostile offset must not overflow it.
    std::int64_t amount = 0;
    if (__builtin_sub_overflow(size, request.offset, &amount))
        amount = std::numeric_limits<std::int64_t>::max();
    log.write("arquivo enviado: " + PortablePath::fileName(local) + " (" + SyncText::size(amount) + ")");
    return true;
}

// The next frame of an idle connection, waited for in short steps so that a stopping engine ends the
// wait at once; none when the engine stopped or nothing came for the idle time. Read errors pass on.
std::optional<Frame> nextRequestFrame(FramedSocket &socket, const MonotonicClock &clock,
                                      const std::function<bool()> &running) {
    const double idleSince = clock.nowMs();
    for (;;) {
        try {
            return socket.read(serverPollMs);
        } catch (const SyncError &error) {
            if (error.message() != noAnswerText)
                throw;
        }
        if (!running() || clock.nowMs() - idleSince >= serverIdleMs)
            return std::nullopt;
    }
}

} // namespace

void serve(FramedSocket &socket, const std::function<std::optional<std::string>(const std::string &)> &resolve,
           const std::function<double()> &rate, const MonotonicClock &clock, SyncLog &log,
           const std::function<bool()> &running) {
    TokenBucket bucket(clock);
    BlockBuffer buffer;
    while (running()) {
        std::optional<FileRequestBody> request;
        try {
            std::optional<Frame> next = nextRequestFrame(socket, clock, running);
            if (!next)
                return;
            Frame &frame = *next;
            if (frame.kind != FrameCodec::kindJson)
                return;
            SyncEnvelope envelope = SyncEnvelope::decode(frame.payload);
            if (envelope.type() != SyncMessageType::fileRequest)
                continue;
            request = envelope.body<FileRequestBody>();
        } catch (const std::exception &) {
            return;
        }
        if (!request)
            continue;
        std::optional<std::string> local;
        try {
            local = resolve(request->path);
        } catch (const std::exception &) {
            local.reset();
        }
        FileDescriptor file(openServed(socket, local));
        if (file.get() < 0)
            continue;
        if (!sendFile(socket, file.get(), *request, *local, rate, bucket, buffer, log, running))
            return;
    }
}

} // namespace FileServer

// --- FileClient ---

namespace FileClient {

namespace {

// `target` written as a path inside `folder`, or nothing when it names the folder itself or a place
// outside it.
std::optional<std::string> insideFolder(const std::string &folder, const std::string &target) {
    if (folder.empty() || target.empty() || folder.find('\0') != std::string::npos ||
        target.find('\0') != std::string::npos)
        return std::nullopt;
    std::string base = PathUtil::standardize(folder);
    std::string path = PathUtil::standardize(target);
    std::string prefix = base == "/" ? base : base + "/";
    if (path.size() <= prefix.size() || !path.starts_with(prefix))
        return std::nullopt;
    return path;
}

// Room left free on the disk after a copy, for everything else that writes there (recordings, the show).
constexpr std::int64_t freeSpaceMargin = 64 * mebibyte;

// Bytes an unprivileged writer may still use on the file system of `folder`; nothing when unknown.
std::optional<std::int64_t> freeBytes(const std::string &folder) {
    struct statvfs info {};
    if (::statvfs(folder.c_str(), &info) != 0)
        return std::nullopt;
    const unsigned __int128 bytes = static_cast<unsigned __int128>(info.f_bavail) * info.f_frsize;
    return bytes > static_cast<unsigned __int128>(std::numeric_limits<std::int64_t>::max())
               ? std::numeric_limits<std::int64_t>::max()
               : std::int64_t(bytes);
}

std::string bodyReason(const SyncEnvelope &envelope) {
    auto body = envelope.body<FileErrorBody>();
    return body ? body->reason : "?";
}

} // namespace

std::string fetch(FramedSocket &socket, const std::string &remotePath, const std::optional<std::string> &key,
                  const std::string &folder, const std::string &requestedTarget, TransferInfo &info,
                  const std::function<bool()> &keepGoing) {
    auto checked = insideFolder(folder, requestedTarget);
    if (!checked)
        throw SyncError("Não foi possível gravar " + requestedTarget + ": fora da pasta " + folder + ".");
    const std::string target = *checked;

    std::error_code created;
    std::string holder = std::filesystem::path(target).parent_path().string();
    std::filesystem::create_directories(holder, created);
    if (created)
        throw SyncError(holder + ": " + created.message());

    const std::string partial = target + partialSuffix;
    std::int64_t resume = 0;
    if (auto status = MediaLocator::defaultStat(partial))
        resume = status->size - status->size % mebibyte;

    socket.send(SyncMessageType::fileRequest, FileRequestBody{remotePath, key, resume});

    Frame first = socket.read(firstAnswerMs);
    if (first.kind != FrameCodec::kindJson)
        throw SyncError("Esperava uma mensagem.");
    SyncEnvelope answer = decodeEnvelope(first.payload);
    if (answer.type() == SyncMessageType::fileError)
        throw SyncError("O master não encontrou o arquivo (" + bodyReason(answer) + ").");
    std::optional<FileStartBody> start;
    if (answer.type() == SyncMessageType::fileStart)
        start = answer.body<FileStartBody>();
    // The master starts where it was asked to or earlier, and never past the file's end: any other start
    // would leave bytes in the copy that nobody sent.
    if (!start || start->size < 0 || start->offset < 0 || start->offset > start->size || start->offset > resume)
        throw SyncError("Resposta inesperada: " + answer.type());
    // The size comes from the master's document before any byte is written: a file of another size is
    // not the one listed, and one the disk cannot hold (with room to spare) is not begun.
    const std::int64_t listed = info.size.load();
    if (listed > 0 && start->size != listed)
        throw SyncError("Tamanho diferente (" + std::to_string(start->size) + " de " + std::to_string(listed) +
                        " bytes).");
    if (const auto free = freeBytes(holder); free && *free - freeSpaceMargin < start->size - start->offset)
        throw SyncError("Falha ao gravar a cópia (disco cheio?).");

    info.size = start->size;
    info.received = start->offset;
    std::int64_t received = start->offset;
    const std::int64_t expected = start->size;

    // Never through a link planted at the partial file's place; non-blocking so a FIFO there cannot hold
    // the open.
    FileDescriptor file(::open(partial.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0644));
    if (file.get() < 0)
        throw SyncError("Não foi possível gravar " + partial + ": " + systemText(errno));
    struct stat info_ {};
    if (::fstat(file.get(), &info_) != 0 || !S_ISREG(info_.st_mode))
        throw SyncError("Não foi possível gravar " + partial + ": " + systemText(EINVAL));
    if (::ftruncate(file.get(), off_t(received)) != 0)
        throw SyncError("Não foi possível gravar " + partial + ": " + systemText(errno));

    auto cancelUnlessGoing = [&] {
        if (!keepGoing())
            throw SyncError("Cópia cancelada.");
    };
    cancelUnlessGoing();

    // A copy from the first byte keys the blocks as they go to the disk; a resumed one reads its
    // sampled regions back once it is complete.
    std::optional<FileKey::Builder> keyed;
    if (received == 0)
        keyed.emplace(expected);
    for (;;) {
        // Blocks go from the socket's buffer straight to the disk.
        const SocketFrame frame = socket.readView(dataMs);
        if (frame.kind == FrameCodec::kindData) {
            const FrameCodec::DataView block = FrameCodec::viewData(frame.payload);
            if (block.offset != received || std::int64_t(block.bytes.size()) > expected - received)
                throw SyncError("Bloco fora de ordem.");
            if (!writeAt(file.get(), block.bytes, received))
                throw SyncError("Falha ao gravar a cópia (disco cheio?).");
            if (keyed)
                keyed->add(received, block.bytes);
            received += std::int64_t(block.bytes.size());
            info.received = received;
            cancelUnlessGoing();
            continue;
        }
        SyncEnvelope message = decodeEnvelope(frame.payload);
        if (message.type() == SyncMessageType::fileEnd) {
            // On the disk before it is checked, so a verified copy survives a crash.
            (void)::fsync(file.get());
            if (received != expected) {
                file.close();
                throw SyncError("Tamanho diferente (" + std::to_string(received) + " de " + std::to_string(expected) +
                                " bytes).");
            }
            std::optional<std::string> streamed = keyed ? keyed->key() : std::nullopt;
            std::string got = streamed ? *streamed : FileKey::computeDescriptor(file.get());
            file.close();
            if (key && *key != got) {
                (void)::unlink(partial.c_str());
                throw SyncError("A cópia não confere com o original (chave diferente); será copiada de novo.");
            }
            // One step replaces whatever is at the target (a link there is replaced, not followed).
            if (::rename(partial.c_str(), target.c_str()) != 0)
                throw SyncError("Não foi possível gravar " + target + ": " + systemText(errno));
            info.done = true;
            return got;
        }
        if (message.type() == SyncMessageType::fileError)
            throw SyncError("Falha no master: " + bodyReason(message));
        cancelUnlessGoing();
    }
}

} // namespace FileClient

} // namespace dorv
