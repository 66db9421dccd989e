/*
 * Wraps a blocking, connected socket. Each sent envelope gets the next sequence number and the
 * current term and goes out as a JSON frame. Reads pull bytes into a reusable buffer in slices of
 * at most 500 ms, feed them to the FrameDecoder, and queue every frame it completes, handing out
 * one per call. closed_ and broken_ make later socket reads fail before the descriptor is touched.
 */
#include "DorvCore/syncdoc/FramedSocket.h"

#include "DorvCore/sync/SyncError.h"
#include "DorvCore/sync/SyncSocket.h"
#include "DorvCore/util/Clock.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>

namespace dorv {

namespace {
// Each receive waits at most this long, so the overall deadline is checked again between slices.
constexpr int sliceMs = 500;
const char *const lost = "Conexão perdida.";
} // namespace

FramedSocket::FramedSocket(int fd, const MonotonicClock &clock) : fd_(fd), clock_(clock) {
    // No-delay so that small requests and answers leave at once; every send passes MSG_NOSIGNAL, which
    // stands in for a per-socket no-SIGPIPE option here.
    SyncSocket::applyOptions(fd_);
    decoder_.maxFrame = FrameDecoder::defaultMaxFrame;
}

void FramedSocket::sendWith(std::string_view type, const std::function<void(JsonWriter &)> &writeBody) {
    // The first envelope carries 1. The number is taken before the closed check, so a send on a
    // closed socket still uses one.
    ++seq_;
    std::string json = SyncEnvelope::encodeWith(type, seq_, term, clock_.nowMs(), writeBody);
    if (closed_ || !SyncSocket::sendAll(fd_, FrameCodec::encode(FrameCodec::kindJson, json)))
        throw SyncError(lost);
}

void FramedSocket::sendRaw(std::string_view bytes) {
    if (closed_ || !SyncSocket::sendAll(fd_, bytes))
        throw SyncError(lost);
}

Frame FramedSocket::read(int timeoutMs) {
    // Queued frames come back at once, even after close() or a broken stream.
    double deadline = Clock::seconds() + double(timeoutMs) / 1000.0;
    if (!frames_.empty()) {
        Frame frame = std::move(frames_.front());
        frames_.pop_front();
        return frame;
    }
    // A closed object must not read its old descriptor number: the system may have handed it out again.
    if (closed_ || broken_)
        throw SyncError(lost);
    // The 512 KiB buffer is allocated only on the first read that reaches the socket.
    if (buffer_.empty())
        buffer_.resize(receiveBufferSize);
    while (frames_.empty()) {
        // Flooring to milliseconds means 0.7 ms left counts as 0 and ends in the time-out, not in
        // a zero-wait receive.
        double remaining = std::floor((deadline - Clock::seconds()) * 1000.0);
        if (remaining < 1)
            throw SyncError("Sem resposta do outro computador.");
        long got = SyncSocket::receive(fd_, buffer_.data(), buffer_.size(), int(std::min<double>(remaining, sliceMs)));
        if (got == 0)
            throw SyncError("Conexão encerrada pelo outro computador.");
        if (got == -2)
            throw SyncError(lost);
        if (got < 0)
            continue; // nothing yet, or interrupted
        // Frames completed before a malformed one stay queued and are still handed out. Only after
        // they are gone does broken_ make read throw.
        try {
            decoder_.feed(std::string_view(buffer_.data(), std::size_t(got)),
                          [&](std::uint8_t kind, std::string payload) {
                              frames_.push_back(Frame{kind, std::move(payload)});
                          });
        } catch (...) {
            broken_ = true;
            throw;
        }
    }
    Frame frame = std::move(frames_.front());
    frames_.pop_front();
    return frame;
}

SyncEnvelope FramedSocket::readMessage(int timeoutMs) {
    Frame frame = read(timeoutMs);
    // The data frame has already left the queue, so it is lost.
    if (frame.kind != FrameCodec::kindJson)
        throw SyncError("Esperava uma mensagem.");
    return SyncEnvelope::decode(frame.payload);
}

std::vector<Frame> FramedSocket::pending() {
    std::vector<Frame> queued(std::make_move_iterator(frames_.begin()), std::make_move_iterator(frames_.end()));
    frames_.clear();
    return queued;
}

void FramedSocket::close() {
    if (closed_)
        return;
    // The flag is set before the descriptor is closed, so a second call cannot close a number the
    // system may have handed out again.
    closed_ = true;
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
}

} // namespace dorv
