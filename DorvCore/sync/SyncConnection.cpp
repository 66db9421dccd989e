#include "DorvCore/sync/SyncConnection.h"

#include "DorvCore/sync/SyncSocket.h"
#include "DorvCore/sync/SyncThreads.h"

#include <cerrno>
#include <chrono>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace dorv {

namespace {
constexpr std::size_t readBufferSize = 256 * 1024;
constexpr int readPollMs = 250;
constexpr const char *stoppedText = "app fechado";

std::int64_t wallClockMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}
} // namespace

SyncConnection::SyncConnection(int fd, const MonotonicClock &clock)
    : fd_(fd), clock_(clock), remoteAddress_(SyncSocket::remoteAddress(fd)), lastHeard_(clock.nowMs()) {
    SyncSocket::applyOptions(fd);
}

std::shared_ptr<SyncConnection> SyncConnection::create(int fd, const MonotonicClock &clock) {
    return std::shared_ptr<SyncConnection>(new SyncConnection(fd, clock));
}

std::shared_ptr<SyncConnection> SyncConnection::connect(const std::string &host, int port, int timeoutMs,
                                                        const MonotonicClock &clock) {
    return create(SyncSocket::connect(host, port, timeoutMs), clock);
}

SyncConnection::~SyncConnection() {
    // Threads hold the connection while they run, so here none runs; a started connection has closed
    // its descriptor through its last thread.
    if (!fdClosed_)
        ::close(fd_);
}

void SyncConnection::start(SyncThreads &threads, std::vector<Frame> pending) {
    {
        std::lock_guard lock(mutex_);
        if (started_)
            return;
        started_ = true;
        stop_ = threads.stopFlag();
    }
    for (auto &[kind, payload] : pending) {
        if (kind != FrameCodec::kindJson)
            continue;
        std::optional<SyncEnvelope> envelope;
        try {
            envelope = SyncEnvelope::decode(payload);
        } catch (const std::exception &) {
            continue;
        }
        if (onMessage)
            onMessage(*this, *envelope, clock_.nowMs());
    }
    {
        std::lock_guard lock(mutex_);
        if (closed_ && !fdClosed_) {
            // Closed while the pending frames were delivered: nothing left to run.
            fdClosed_ = true;
            ::close(fd_);
        }
        if (fdClosed_)
            return;
        threadsLeft_ = 2;
    }
    auto self = shared_from_this();
    // Without a thread to be had (or with the group stopping) the connection ends here instead of the
    // program: the threads that never started count as ended, so the descriptor is still closed once.
    const std::string noThread = "sem recursos para a conexão";
    if (!threads.start("Dorv sync read", [self] {
            self->readLoop();
            self->threadEnded();
        })) {
        close(noThread);
        threadEnded();
        threadEnded();
        return;
    }
    if (!threads.start("Dorv sync write", [self] {
            self->writeLoop();
            self->threadEnded();
        })) {
        close(noThread);
        threadEnded();
    }
}

void SyncConnection::threadEnded() {
    std::lock_guard lock(mutex_);
    if (--threadsLeft_ == 0 && !fdClosed_) {
        fdClosed_ = true;
        ::close(fd_);
    }
    cond_.notify_all();
}

void SyncConnection::sendWith(std::string_view type, const std::function<void(JsonWriter &)> &writeBody) {
    std::int64_t seq;
    {
        std::lock_guard lock(mutex_);
        seq = ++seq_;
    }
    std::int64_t currentTerm = term ? term() : 0;
    std::string envelope = SyncEnvelope::encodeWith(type, seq, currentTerm, clock_.nowMs(), writeBody);
    enqueue(FrameCodec::encode(FrameCodec::kindJson, envelope));
}

void SyncConnection::enqueue(std::string frame) {
    std::lock_guard lock(mutex_);
    if (closed_ || closeWhenSent_ || sendFailed_)
        return;
    if (queuedBytes_ > maxQueuedBytes.load()) {
        // The reader closes it on its next round, off the sender's thread.
        overflow_ = true;
        cond_.notify_all();
        return;
    }
    queuedBytes_ += std::int64_t(frame.size());
    out_.push_back(std::move(frame));
    cond_.notify_all();
}

void SyncConnection::writeLoop() {
    for (;;) {
        std::string frame;
        {
            std::unique_lock lock(mutex_);
            cond_.wait(lock, [&] { return closed_ || !out_.empty() || closeWhenSent_; });
            if (closed_)
                return;
            if (out_.empty()) {
                const std::string reason = *closeWhenSent_;
                lock.unlock();
                close(reason);
                return;
            }
            frame = out_.front();
        }
        if (!SyncSocket::sendAll(fd_, frame)) {
            // What the peer sent before it went may still wait in the socket: the reader takes it and
            // then ends the connection.
            std::lock_guard lock(mutex_);
            sendFailed_ = true;
            out_.clear();
            queuedBytes_ = 0;
            cond_.notify_all();
            return;
        }
        std::lock_guard lock(mutex_);
        if (closed_)
            return; // close() already dropped the queue
        out_.pop_front();
        queuedBytes_ -= std::int64_t(frame.size());
        cond_.notify_all();
    }
}

void SyncConnection::readLoop() {
    FrameDecoder decoder;
    std::vector<char> buffer(readBufferSize);
    for (;;) {
        bool overflow;
        bool sendFailed;
        std::optional<std::string> overdue;
        {
            std::lock_guard lock(mutex_);
            if (closed_)
                return;
            overflow = overflow_;
            sendFailed = sendFailed_;
            if (closeWhenSent_ && clock_.nowMs() >= closeDeadline_)
                overdue = closeWhenSent_;
        }
        if (overflow) {
            close("fila de envio cheia");
            return;
        }
        if (overdue) {
            // The peer does not take what is queued: the close cannot wait for it any longer.
            close(*overdue);
            return;
        }
        if (sendFailed && !unread()) {
            close("conexão perdida");
            return;
        }
        if (stopping()) {
            close(stoppedText);
            return;
        }
        if (held.load()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        pollfd waiting{fd_, POLLIN, 0};
        int ready = ::poll(&waiting, 1, readPollMs);
        if (ready == 0)
            continue;
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            close("conexão perdida");
            return;
        }
        // Heard before the bytes leave the socket: whenever this thread stands still, what it has not
        // yet marked is still there for inputWaiting() to see. Only bytes are heard: a close or a reset
        // wakes this thread too, and says nothing of when the peer last spoke.
        if (!muted.load() && unread())
            lastHeard_.setWrapped(clock_.nowMs());
        ssize_t got = ::recv(fd_, buffer.data(), buffer.size(), 0);
        if (got == 0) {
            close("conexão encerrada pelo outro computador");
            return;
        }
        if (got < 0) {
            if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)
                continue;
            close("conexão perdida");
            return;
        }
        if (muted.load())
            continue;
        double receivedMs = clock_.nowMs();
        decoder.maxFrame = maxFrame_.load();
        try {
            decoder.feed(
                std::string_view(buffer.data(), std::size_t(got)),
                [&](std::uint8_t kind, std::string payload) { handleFrame(kind, std::move(payload), receivedMs); });
        } catch (const std::exception &error) {
            close(error.what());
            return;
        }
    }
}

void SyncConnection::handleFrame(std::uint8_t kind, std::string payload, double receivedMs) {
    if (kind != FrameCodec::kindJson)
        return;
    SyncEnvelope envelope = SyncEnvelope::decode(payload); // a bad envelope ends the connection
    if (envelope.type() == SyncMessageType::ping) {
        if (!admitted_.load())
            return;
        if (auto ping = envelope.body<PingBody>())
            send(SyncMessageType::pong, PongBody{ping->t1, receivedMs, clock_.nowMs(), wallClockMs()});
        return;
    }
    if (limitWaiting_.load()) {
        // The owner is behind: stop reading until it catches up, so its backlog stays bounded.
        // The owner may stop without handling what it was handed: the wait gives way to the group's stop.
        std::unique_lock lock(mutex_);
        while (!cond_.wait_for(lock, std::chrono::milliseconds(readPollMs), [&] {
            return closed_ || closeWhenSent_ ||
                   (waitingMessages_ < maxWaitingMessages && waitingBytes_ < maxWaitingBytes);
        }))
            if (stopping()) {
                lock.unlock();
                close(stoppedText);
                return;
            }
        if (closed_ || closeWhenSent_)
            return;
        ++waitingMessages_;
        waitingBytes_ += std::int64_t(envelope.raw().size());
    } else if (isEnding()) {
        return;
    }
    if (onMessage)
        onMessage(*this, envelope, receivedMs);
}

void SyncConnection::handled(std::size_t bytes) {
    std::lock_guard lock(mutex_);
    waitingMessages_ = std::max(0, waitingMessages_ - 1);
    waitingBytes_ = std::max<std::int64_t>(0, waitingBytes_ - std::int64_t(bytes));
    cond_.notify_all();
}

void SyncConnection::closeAfterSending(const std::string &reason, int timeoutMs) {
    {
        std::lock_guard lock(mutex_);
        if (closed_ || closeWhenSent_)
            return;
        if (started_ && threadsLeft_ > 0) {
            closeWhenSent_ = reason;
            closeDeadline_ = clock_.nowMs() + timeoutMs;
            cond_.notify_all();
            return;
        }
    }
    close(reason); // no writer to drain the queue
}

bool SyncConnection::isEnding() const {
    std::lock_guard lock(mutex_);
    return closed_ || closeWhenSent_.has_value();
}

void SyncConnection::admit() {
    maxFrame_.store(FrameDecoder::defaultMaxFrame);
    admitted_.store(true);
}

void SyncConnection::close(const std::string &reason) {
    {
        std::lock_guard lock(mutex_);
        if (closed_)
            return;
        closed_ = true;
        out_.clear();
        queuedBytes_ = 0;
        cond_.notify_all();
        if (!fdClosed_) {
            // Ends any blocked read or write; the descriptor itself stays until the threads are gone, so
            // its number cannot be reused under them.
            ::shutdown(fd_, SHUT_RDWR);
            if (started_ && threadsLeft_ == 0) {
                fdClosed_ = true;
                ::close(fd_);
            }
        }
    }
    if (onClosed)
        onClosed(*this, reason);
}

void SyncConnection::flush(int timeoutMs) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::unique_lock lock(mutex_);
    cond_.wait_until(lock, deadline, [&] { return closed_ || out_.empty(); });
}

bool SyncConnection::waitFinished(int timeoutMs) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::unique_lock lock(mutex_);
    return cond_.wait_until(lock, deadline, [&] { return closed_ && threadsLeft_ == 0 && (fdClosed_ || !started_); });
}

bool SyncConnection::inputWaiting() const {
    std::lock_guard lock(mutex_);
    if (closed_ || fdClosed_)
        return false;
    return unread();
}

bool SyncConnection::unread() const {
    int waiting = 0;
    return ::ioctl(fd_, FIONREAD, &waiting) == 0 && waiting > 0;
}

bool SyncConnection::isClosed() const {
    std::lock_guard lock(mutex_);
    return closed_;
}

std::int64_t SyncConnection::queuedBytes() const {
    std::lock_guard lock(mutex_);
    return queuedBytes_;
}

} // namespace dorv
