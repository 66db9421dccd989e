#pragma once
// One connected TCP socket of the file channel (and of every accepted connection until its Hello is
// read): envelopes out as JSON frames, frames in one at a time with a time-out, frames that arrived
// together queued for the next read. Blocking, one thread at a time, no lock.
//
// The object does not own the descriptor's lifetime: destroying it leaves the descriptor open, so an
// accepted connection can be handed on with its queued frames (pending()). Every other owner calls
// close().
#include "DorvCore/projectfile/JsonFwd.h"
#include "DorvCore/sync/FrameCodec.h"
#include "DorvCore/sync/SyncEnvelope.h"
#include "DorvCore/sync/SyncProtocol.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace dorv {

struct Frame {
    std::uint8_t kind = 0; // FrameCodec::kindJson or kindData
    std::string payload;
    bool operator==(const Frame &) const = default;
};

class FramedSocket {
public:
    // The bytes a single receive may take: room for nearly two of the largest data frames.
    static constexpr std::size_t receiveBufferSize = 512 * 1024;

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
    // The next frame read as an envelope; a data frame throws SyncError "Esperava uma mensagem." (and is
    // gone); the envelope decoder's error passes through.
    SyncEnvelope readMessage(int timeoutMs);
    // The frames read and not yet handed out, oldest first; the queue is empty afterwards.
    std::vector<Frame> pending();

    // Shuts the connection down and closes the descriptor, once.
    void close();

    int fd() const { return fd_; }
    // The largest frame accepted from now on: small while the peer is not yet known.
    void setMaxFrame(std::int64_t bytes) { decoder_.maxFrame = bytes; }
    std::int64_t term = 0; // written into every sent envelope
    std::int64_t seq() const { return seq_; }

private:
    const int fd_;
    const MonotonicClock &clock_;
    FrameDecoder decoder_;
    std::deque<Frame> frames_;
    std::vector<char> buffer_;
    std::int64_t seq_ = 0;
    bool closed_ = false;
    bool broken_ = false; // the decoder met a malformed frame; the stream cannot be read on
};

} // namespace dorv
