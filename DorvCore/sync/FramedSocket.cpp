#include "DorvCore/sync/FramedSocket.h"

#include "DorvCore/sync/SyncError.h"
#include "DorvCore/sync/SyncSocket.h"
#include "DorvCore/util/Clock.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

namespace dorv {

namespace {
constexpr int sliceMs = 500;
// A frame above this size is received up to its end and no further: its bytes are then still in the
// processor's cache when the caller uses them, and the next frame starts at the aligned place.
constexpr std::size_t smallFrame = 64 * 1024;
constexpr std::size_t pageSize = 4096;
// Where the buffer's first frame starts: a data block behind its header then begins on a page, which
// the system copies to and from much faster than an odd address.
constexpr std::size_t alignedStart = pageSize - FrameCodec::dataHeaderSize;

std::size_t roundedUp(std::size_t size) {
    return (size + pageSize - 1) / pageSize * pageSize;
}
const char *const lost = "Conexão perdida.";

std::uint32_t lengthAt(const char *at) {
    return std::uint32_t(std::uint8_t(at[0])) << 24 | std::uint32_t(std::uint8_t(at[1])) << 16 |
           std::uint32_t(std::uint8_t(at[2])) << 8 | std::uint32_t(std::uint8_t(at[3]));
}
} // namespace

FramedSocket::FramedSocket(int fd, const MonotonicClock &clock)
    : fd_(fd), clock_(clock), maxFrame_(FrameDecoder::defaultMaxFrame) {
    // No-delay so that small requests and answers leave at once; every send passes MSG_NOSIGNAL, which
    // stands in for a per-socket no-SIGPIPE option here.
    SyncSocket::applyOptions(fd_);
}

void FramedSocket::sendWith(std::string_view type, const std::function<void(JsonWriter &)> &writeBody) {
    ++seq_;
    std::string json = SyncEnvelope::encodeWith(type, seq_, term, clock_.nowMs(), writeBody);
    if (closed_ || !SyncSocket::sendAll(fd_, FrameCodec::encode(FrameCodec::kindJson, json)))
        throw SyncError(lost);
}

void FramedSocket::sendRaw(std::string_view bytes) {
    if (closed_ || !SyncSocket::sendAll(fd_, bytes))
        throw SyncError(lost);
}

SocketFrame FramedSocket::take() {
    const std::uint32_t length = lengthAt(in_.get() + begin_);
    SocketFrame frame{std::uint8_t(in_[begin_ + 4]), std::string_view(in_.get() + begin_ + 5, length - 1)};
    begin_ += 4 + std::size_t(length);
    return frame;
}

void FramedSocket::scan() {
    while (end_ - scanned_ >= 4) {
        const std::uint32_t length = FrameCodec::checkedLength(in_.get() + scanned_, maxFrame_);
        if (end_ - scanned_ < 4 + std::size_t(length))
            return;
        FrameCodec::checkKind(std::uint8_t(in_[scanned_ + 4]));
        scanned_ += 4 + std::size_t(length);
    }
}

void FramedSocket::makeRoom() {
    if (begin_ == end_)
        begin_ = scanned_ = end_ = alignedStart;
    // The whole of the frame being received must fit behind its start (its length is checked by now).
    const std::size_t need = end_ - scanned_ >= 4 ? 4 + std::size_t(lengthAt(in_.get() + scanned_)) : 4;
    if (in_ && scanned_ + need <= capacity_)
        return;
    // Move what is left to the front; a frame larger than the buffer gets a larger one.
    const std::size_t kept = end_ - begin_;
    const std::size_t size =
        std::max({capacity_, alignedStart + receiveBufferSize, alignedStart + scanned_ - begin_ + need});
    if (size > capacity_) {
        auto larger =
            std::unique_ptr<char[], Release>(static_cast<char *>(std::aligned_alloc(pageSize, roundedUp(size))));
        if (!larger)
            throw std::bad_alloc();
        if (kept > 0)
            std::memcpy(larger.get() + alignedStart, in_.get() + begin_, kept);
        in_ = std::move(larger);
        capacity_ = size;
    } else if (begin_ != alignedStart && kept > 0) {
        std::memmove(in_.get() + alignedStart, in_.get() + begin_, kept);
    }
    scanned_ = scanned_ - begin_ + alignedStart;
    end_ = alignedStart + kept;
    begin_ = alignedStart;
}

SocketFrame FramedSocket::readView(int timeoutMs) {
    double deadline = Clock::seconds() + double(timeoutMs) / 1000.0;
    if (begin_ < scanned_)
        return take();
    // A closed object must not read its old descriptor number: the system may have handed it out again.
    if (closed_ || broken_)
        throw SyncError(lost);
    for (;;) {
        double remaining = std::floor((deadline - Clock::seconds()) * 1000.0);
        if (remaining < 1)
            throw SyncError("Sem resposta do outro computador.");
        makeRoom();
        // A large frame is taken up to its end only, so its bytes are still in the processor's cache
        // when the caller uses them.
        std::size_t room = capacity_ - end_;
        if (end_ - scanned_ >= 4) {
            const std::size_t length = lengthAt(in_.get() + scanned_);
            if (length > smallFrame)
                room = std::min(room, scanned_ + 4 + length - end_);
        }
        long got = SyncSocket::receive(fd_, in_.get() + end_, room, int(std::min<double>(remaining, sliceMs)));
        if (got == 0)
            throw SyncError("Conexão encerrada pelo outro computador.");
        if (got == -2)
            throw SyncError(lost);
        if (got < 0)
            continue; // nothing yet, or interrupted
        end_ += std::size_t(got);
        try {
            scan();
        } catch (...) {
            broken_ = true;
            throw;
        }
        if (begin_ < scanned_)
            return take();
    }
}

Frame FramedSocket::read(int timeoutMs) {
    const SocketFrame frame = readView(timeoutMs);
    return Frame{frame.kind, std::string(frame.payload)};
}

SyncEnvelope FramedSocket::readMessage(int timeoutMs) {
    const SocketFrame frame = readView(timeoutMs);
    if (frame.kind != FrameCodec::kindJson)
        throw SyncError("Esperava uma mensagem.");
    return SyncEnvelope::decode(frame.payload);
}

std::vector<Frame> FramedSocket::pending() {
    std::vector<Frame> queued;
    while (begin_ < scanned_) {
        const SocketFrame frame = take();
        queued.push_back(Frame{frame.kind, std::string(frame.payload)});
    }
    return queued;
}

void FramedSocket::close() {
    if (closed_)
        return;
    closed_ = true;
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
}

} // namespace dorv
