#pragma once
// The OSC server of the clip grid: one UDP socket receives control messages and sends the grid's state
// back. Commands run on the main thread; a computer that follows a sync master refuses them. A client
// that asks (a query) becomes a feedback destination for a while; the operator may name one more that
// receives the state without asking. Feedback goes out every 100 ms: the full state to a new destination
// (and every 10 s to the operator's), otherwise only what changed, plus the answers to the queries.
//
// The sender address of a UDP query can be forged, so what one query earns is bounded: no broadcast or
// multicast address becomes a destination, only a sender that holds a destination place is answered, at
// most a fixed number of datagrams leave for one destination per tick (a full state goes out paced over
// several ticks), and everything a polling destination receives (answers, state and changes) is paid
// from a credit that each query datagram raises by a small multiple of its own size. A full state that
// does not fit goes on where it stopped on the next tick; the changes wait for it, each address with its
// latest value only, so that positions changing on every tick never keep a poller from the whole state.
//
// Commands wait for the main thread in a queue of limited length: when the main thread falls behind, the
// oldest waiting datagrams' commands are dropped.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace dorv {

class CompositionControl;
struct CompositionApiSnapshot;

// What the OSC server needs of the application. Every call comes on the main thread.
class OscApp {
public:
    virtual ~OscApp() = default;
    // This computer follows a sync master: commands are refused.
    virtual bool isSlave() const = 0;
    // The grid that commands act on.
    virtual CompositionControl &compositionControl() = 0;
    // Writes the grid's live fader values back into the project.
    virtual void commitPending() = 0;
    // The grid's state for feedback; none without a grid.
    virtual std::optional<CompositionApiSnapshot> compositionSnapshot() = 0;
};

// An IPv4 UDP endpoint; the address in host byte order.
struct OscEndpoint {
    std::uint32_t address = 0;
    std::uint16_t port = 0;

    std::string ip() const;
    // ip + ":" + port.
    std::string description() const;
    bool operator==(const OscEndpoint &) const = default;
    auto operator<=>(const OscEndpoint &) const = default;
};

struct OscStatus {
    bool running = false;
    int port = 0;
    std::optional<std::string> error;
    std::optional<std::string> feedbackError;
    int destinations = 0; // live feedback destinations
    std::optional<std::string> lastAddress;
    double lastAt = 0; // Clock::seconds()
    std::optional<std::string> lastResult;
};

struct OscLimits {
    int maxTemporary = 8;                    // polling destinations at a time (the operator's not counted)
    double temporarySeconds = 15;            // a polling destination lives this long after its last query
    double permanentDumpSeconds = 10;        // the operator's destination gets the full state this often
    double faderRestSeconds = 0.3;           // faders are committed once still this long
    double tickSeconds = 0.1;                // the feedback period
    std::size_t perDestinationPerTick = 128; // state and change datagrams to one destination per tick
    std::size_t creditPerQueryByte = 4;      // bytes of feedback each byte of a query datagram earns its sender
    std::size_t maxCredit = 65536;           // bytes a polling destination may have earned ahead
    std::size_t answersPerSenderPerTick = 256;
    std::size_t waitingBatches = 256; // datagrams' commands waiting for the main thread
};

class OscHost {
public:
    // `log` receives every log line; none: the lines go to the daily OSC log file.
    explicit OscHost(std::shared_ptr<OscApp> app, std::function<void(const std::string &)> log = {},
                     OscLimits limits = {});
    ~OscHost();
    OscHost(const OscHost &) = delete;
    OscHost &operator=(const OscHost &) = delete;

    // Stops what runs, then listens on the UDP port and, when `feedbackHost` is given (trimmed, not
    // empty), resolves it in the background as the permanent destination. Never throws; a failure is
    // kept in error() and logged. Main thread.
    void start(int port, const std::optional<std::string> &feedbackHost, int feedbackPort);
    // Closes the socket and drops every destination; safe when nothing runs. Main thread.
    void stop();
    bool isRunning() const;
    // Any thread.
    OscStatus status() const;
    std::optional<std::string> error() const;

    // The daily log file's name for the local date: "osc-yyyyMMdd.log".
    static std::string logFileName();
    // The feedback host as an IPv4 address: dotted forms as inet_aton reads them, an IPv4-mapped IPv6
    // address, or a name looked up for IPv4. Second: the failure text when none.
    static std::pair<std::optional<std::uint32_t>, std::string> resolveHost(const std::string &host);
    // Addresses that never become a polling destination: unspecified, limited broadcast, multicast
    // and reserved (224.0.0.0 and up), and the broadcast address of any interface of this computer.
    static bool isBroadcastLike(std::uint32_t address);

    // The socket, its session and the feedback bookkeeping, shared with the receive and feedback threads
    // so that they outlive a stop.
    struct Server;

private:
    std::shared_ptr<Server> server_;
};

} // namespace dorv
