#pragma once
// One TCP control connection: framed JSON envelopes both ways. A reader thread cuts incoming bytes into
// envelopes, answers pings itself (once the peer is admitted) and hands every other message to the
// owner; a writer thread sends the queued frames in order. Both run in the owner's thread group and end
// once the connection is closed or the group stops. Sending never blocks the caller; a queue over
// its byte limit closes the connection. The descriptor is closed once both threads have ended (or on
// release when they never ran), so its number is never reused under them.
#include "DorvCore/json/JsonFwd.h"
#include "DorvCore/sync/FrameCodec.h"
#include "DorvCore/sync/LinkMessages.h"
#include "DorvCore/sync/SyncEnvelope.h"
#include "DorvCore/sync/SyncProtocol.h"
#include "DorvCore/util/UnfairLock.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace dorv {

class SyncThreads;

class SyncConnection : public std::enable_shared_from_this<SyncConnection> {
public:
    using Frame = std::pair<std::uint8_t, std::string>;
    using MessageHandler = std::function<void(SyncConnection &, const SyncEnvelope &, double receivedMs)>;
    using CloseHandler = std::function<void(SyncConnection &, const std::string &reason)>;

    static constexpr std::int64_t defaultMaxQueuedBytes = 8 * 1024 * 1024;

    // Takes ownership of a connected socket. The clock must outlive the connection.
    static std::shared_ptr<SyncConnection> create(int fd, const MonotonicClock &clock);
    // Dials and wraps the socket; throws SyncError.
    static std::shared_ptr<SyncConnection> connect(const std::string &host, int port, int timeoutMs,
                                                   const MonotonicClock &clock);
    ~SyncConnection();
    SyncConnection(const SyncConnection &) = delete;
    SyncConnection &operator=(const SyncConnection &) = delete;

    // Delivers the frames read before this connection existed (JSON frames that decode, in order, pings
    // included) on the calling thread, then starts the reader and the writer in `threads`, which must be
    // joined before it goes. Called once.
    void start(SyncThreads &threads, std::vector<Frame> pending = {});

    // Stamps, frames and queues one message; never throws, never waits on the network.
    template <typename T> void send(std::string_view type, const T &body) {
        sendWith(type, [&](JsonWriter &out) { body.toJson(out); });
    }
    void sendWith(std::string_view type, const std::function<void(JsonWriter &)> &writeBody);

    // Ends the connection; onClosed runs once, on the calling thread (possibly the reader or the writer),
    // with no lock held, so it must not wait for this connection's threads. Idempotent.
    void close(const std::string &reason);
    // Returns when the queue is empty, the connection closed, or timeoutMs passed.
    void flush(int timeoutMs);
    // Closes with `reason` once what is queued has left, or after timeoutMs at the latest, without
    // waiting here: a peer that does not read holds no thread of the caller. From now on nothing more is
    // queued or delivered.
    void closeAfterSending(const std::string &reason, int timeoutMs);
    // Closed, or closing once the queue has left.
    bool isEnding() const;

    // Bounds what the owner has been handed and not yet handled: the reader pauses while this many
    // messages, or this many bytes of them, wait. Only when the owner reports each handled message.
    static constexpr int maxWaitingMessages = 256;
    static constexpr std::int64_t maxWaitingBytes = 32 * 1024 * 1024;
    void limitWaiting() { limitWaiting_.store(true); }
    // The owner has handled one delivered message of `bytes` (its raw text size).
    void handled(std::size_t bytes);
    // Waits until both threads have ended and the descriptor is closed; false on time-out.
    bool waitFinished(int timeoutMs);

    bool isClosed() const;
    // When the peer's bytes were last seen waiting by the reader.
    double lastHeard() const { return lastHeard_.wrapped(); }
    // True when bytes from the peer wait in the socket, not yet read. Any thread.
    bool inputWaiting() const;
    void markHeard() { lastHeard_.setWrapped(clock_.nowMs()); }
    const std::string &remoteAddress() const { return remoteAddress_; }
    std::int64_t queuedBytes() const;

    // Until the owner admits the peer (its Hello and proof checked), frames above 64 KiB end the
    // connection and pings go unanswered and undelivered, so an unknown peer can neither make us buffer
    // megabytes nor learn our clock. Admitting lifts the frame limit to the protocol's and answers pings.
    void admit();
    bool admitted() const { return admitted_.load(); }
    // The largest frame the reader accepts now.
    void setMaxFrame(std::int64_t bytes) { maxFrame_.store(bytes); }
    std::int64_t maxFrame() const { return maxFrame_.load(); }

    // Set before start() or from the owner's thread.
    MessageHandler onMessage;
    CloseHandler onClosed;
    std::function<std::int64_t()> term = [] { return std::int64_t(0); };
    std::atomic<std::int64_t> maxQueuedBytes{defaultMaxQueuedBytes};
    std::atomic<bool> muted{false}; // while set, received bytes are discarded unread
    std::atomic<bool> held{false};  // while set, the reader reads nothing, as in a process that stands still
    std::optional<HelloBody> peer;  // the partner's Hello on this connection
    std::shared_ptr<void> tag;      // the owner's record for this connection

private:
    SyncConnection(int fd, const MonotonicClock &clock);
    void enqueue(std::string frame);
    void readLoop();
    void writeLoop();
    void handleFrame(std::uint8_t kind, std::string payload, double receivedMs);
    void threadEnded();
    // Bytes from the peer wait in the socket; reads the descriptor, which must be open.
    bool unread() const;
    bool stopping() const { return stop_ && stop_->load(); }

    const int fd_;
    const MonotonicClock &clock_;
    const std::string remoteAddress_;
    mutable std::mutex mutex_;
    std::condition_variable cond_;
    std::deque<std::string> out_;
    std::int64_t queuedBytes_ = 0;
    std::int64_t seq_ = 0;
    bool closed_ = false;
    bool started_ = false;
    bool overflow_ = false;
    bool sendFailed_ = false; // the writer found the connection gone; the reader ends it once drained
    int threadsLeft_ = 0;
    bool fdClosed_ = false;
    std::optional<std::string> closeWhenSent_;
    double closeDeadline_ = 0;
    int waitingMessages_ = 0;
    std::int64_t waitingBytes_ = 0;
    std::atomic<bool> limitWaiting_{false};
    Locked<double> lastHeard_;
    std::atomic<std::int64_t> maxFrame_{SyncProtocol::maxHandshakeFrame};
    std::atomic<bool> admitted_{false};
    // The thread group's stop flag: the reader ends the connection once it is raised.
    std::shared_ptr<const std::atomic<bool>> stop_;
};

} // namespace dorv
