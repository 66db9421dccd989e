#pragma once
// One connected TCP socket of the file channel (and of every accepted connection until its Hello is
// read): envelopes out as JSON frames, frames in one at a time with a time-out, frames that arrived
// together queued for the next read. Blocking, one thread at a time, no lock.
//
// Received bytes stay where they were received: frames are cut out of one reused buffer, so a data
// block can go from the socket to the disk without being copied on the way.
//
// The object does not own the descriptor's lifetime: destroying it leaves the descriptor open, so an
// accepted connection can be handed on with its queued frames (pending()). Every other owner calls
// close().
#include "DorvCore/json/JsonFwd.h"
#include "DorvCore/sync/FrameCodec.h"
#include "DorvCore/sync/SyncEnvelope.h"
#include "DorvCore/sync/SyncProtocol.h"

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace dorv {

struct Frame {
    std::uint8_t kind = 0; // FrameCodec::kindJson or kindData
    std::string payload;
    bool operator==(const Frame &) const = default;
};

// A frame seen in place in the socket's receive buffer.
struct SocketFrame {
    std::uint8_t kind = 0;
    std::string_view payload;
};

class FramedSocket {
public:
    // The receive buffer: room for several of the largest data frames; it grows only for a larger
    // frame, up to the frame limit.
    static constexpr std::size_t receiveBufferSize = 1024 * 1024;

    // Sets no-delay on the socket; writes never raise SIGPIPE. `clock` stamps every sent envelope and
    // must outlive the object.
    FramedSocket(int fd, const MonotonicClock &clock);
    FramedSocket(const FramedSocket &) = delete;
    FramedSocket &operator=(const FramedSocket &) = delete;

    // One envelope {Type, Seq, Term, SentAt, Body} as a JSON frame; the body is any record with toJson.
    // Throws SyncError "Conexão perdida." when the write fails; the sequence number stays used.
    template <typename Body> void send(std::string_view type, const Body &body) {
        sendWith(type, [&](JsonWriter &out) { body.toJson(out); });
    }
    void sendWith(std::string_view type, const std::function<void(JsonWriter &)> &writeBody);
    // `bytes` as they are, without framing. Throws SyncError "Conexão perdida.".
    void sendRaw(std::string_view bytes);

    // The next frame, from the queue or the socket, within `timeoutMs` on the system's monotonic clock.
    // Throws SyncError: "Sem resposta do outro computador." (time-out), "Conexão encerrada pelo outro
    // computador." (end of stream), "Conexão perdida." (socket error, or after close()), or the frame
    // decoder's error for a malformed frame.
    Frame read(int timeoutMs);
    // read() without copying the payload: the view stays valid until the next call that reads or
    // hands out frames.
    SocketFrame readView(int timeoutMs);
    // The next frame read as an envelope; a data frame throws SyncError "Esperava uma mensagem." (and is
    // gone); the envelope decoder's error passes through.
    SyncEnvelope readMessage(int timeoutMs);
    // The frames read and not yet handed out, oldest first; the queue is empty afterwards.
    std::vector<Frame> pending();

    // Shuts the connection down and closes the descriptor, once.
    void close();

    int fd() const { return fd_; }
    // The largest frame accepted from now on: small while the peer is not yet known.
    void setMaxFrame(std::int64_t bytes) { maxFrame_ = bytes; }
    std::int64_t term = 0; // written into every sent envelope
    std::int64_t seq() const { return seq_; }

private:
    // The frame at begin_, which scanned_ has passed.
    SocketFrame take();
    // Checks the frames received and not yet checked; throws the first malformed frame's error.
    void scan();
    // Makes room behind end_ for the rest of the frame being received.
    void makeRoom();

    const int fd_;
    const MonotonicClock &clock_;
    std::int64_t maxFrame_ = 0;
    // in_[begin_, scanned_) holds whole checked frames not yet handed out, in_[scanned_, end_) the
    // start of the next one.
    struct Release {
        void operator()(char *bytes) const { std::free(bytes); }
    };
    std::unique_ptr<char[], Release> in_; // not zero-filled: every byte read is written by a receive first
    std::size_t capacity_ = 0;
    std::size_t begin_ = 0;
    std::size_t scanned_ = 0;
    std::size_t end_ = 0;
    std::int64_t seq_ = 0;
    bool closed_ = false;
    bool broken_ = false; // the decoder met a malformed frame; the stream cannot be read on
};

} // namespace dorv
