/*
 * Runs an OSC control server on one UDP port. start() opens the socket and a wake socket pair into
 * a session, then starts two threads. The receive thread turns datagrams into composition commands
 * and queries. The tick thread, each period, takes a composition snapshot on the main thread and
 * sends state and changes to every destination. Commands run on the main thread in batches. A
 * query makes its sender a temporary destination paid from credit. An optional feedback host,
 * resolved on its own thread, becomes a permanent destination. stop() takes the session out and
 * wakes and joins its threads.
 */
#include "SarvondelStudio/remote/OscHost.h"

#include "DorvCore/composition/CompositionApiSnapshot.h"
#include "DorvCore/composition/CompositionCommand.h"
#include "DorvCore/live/OscCodec.h"
#include "DorvCore/live/ResolumeOscMap.h"
#include "DorvCore/util/Clock.h"
#include "DorvCore/util/TextTrim.h"
#include "DorvCore/util/UnfairLock.h"
#include "SarvondelStudio/foundation/Log.h"
#include "SarvondelStudio/foundation/MainThreadWait.h"
#include "SarvondelStudio/foundation/Thread.h"
#include "SarvondelStudio/remote/LocalNet.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <deque>
#include <limits>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <unordered_map>
#include <vector>

namespace dorv {

namespace {

using Packet = std::vector<std::uint8_t>;
using Command = std::pair<CompositionCommand, std::string>; // the command and its OSC address

// Recorded as the result of each command refused because this computer follows a sync master.
constexpr const char *slaveText = "ignorado: este computador é o SLAVE";
// Caps the log rate-limit map and the announced set. Past it they are emptied whole, so many
// distinct keys cost bounded memory at the price of some repeated log lines.
constexpr std::size_t loggedKeysCap = 1000;

// Uses the char-pointer form of strerror_r. The text may point into buffer or elsewhere, and it is
// copied into the returned string before buffer goes out of scope.
std::string systemError(int number) {
    char buffer[256];
    const char *text = strerror_r(number, buffer, sizeof buffer);
    return text ? text : "erro desconhecido";
}

// Host-order address to dotted text, highest byte first: 0x7F000001 gives 127.0.0.1.
std::string ipText(std::uint32_t address) {
    return std::to_string(address >> 24) + "." + std::to_string((address >> 16) & 0xFF) + "." +
           std::to_string((address >> 8) & 0xFF) + "." + std::to_string(address & 0xFF);
}

// Zero, every address from 0xE0000000 upward, and each broadcast address of a local interface
// count as broadcast-like.
bool broadcastLike(std::uint32_t address, const LocalNet &net) {
    // 224.0.0.0 and above: multicast, reserved and the limited broadcast.
    return address == 0 || address >= 0xE0000000u || net.broadcasts.contains(address);
}

// For these kinds, run() passes false as the runner's last argument and marks a fader pending. The
// tick thread later calls commitPending once no fader has moved for faderRestSeconds.
bool isFader(CompositionCommandKind kind) {
    return kind == CompositionCommandKind::setOpacity || kind == CompositionCommandKind::setVolume ||
           kind == CompositionCommandKind::setMaster || kind == CompositionCommandKind::setAudioMaster;
}

// Opens the UDP socket on every local address; -1 with the failure text.
int bindPort(int port, std::string &failure) {
    // An out-of-range port fails before any socket is made.
    if (port < 1 || port > 65535) {
        failure = "porta inválida";
        return -1;
    }
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    // Two common errno values get fixed texts; any other uses the system's text.
    const auto describe = [](int number) {
        if (number == EACCES)
            return std::string("Permissão negada");
        if (number == EADDRINUSE)
            return std::string("Endereço em uso");
        return systemError(number);
    };
    if (fd < 0) {
        failure = describe(errno);
        return -1;
    }
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // INADDR_ANY receives on every local interface.
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(std::uint16_t(port));
    if (::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
        failure = describe(errno);
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

std::string OscEndpoint::ip() const {
    return ipText(address);
}

// Besides display, this text is the sort key for tick order and the key of the announce log.
std::string OscEndpoint::description() const {
    return ip() + ":" + std::to_string(port);
}

// The changes one destination has not received yet: the latest message per address, in the order the
// addresses first changed. A value that changes again before it went out takes the waiting one's place,
// so what waits never grows past one message per address.
class WaitingChanges {
public:
    // Places count from the first change ever queued, so a place stays valid as the front is
    // popped. Example: with first_ 5 and two waiting, a new address gets place 7, stored at index
    // 2. A known address overwrites its own slot and keeps its turn.
    void put(const OscMessage &message) {
        const auto [found, added] = where_.try_emplace(message.address, first_ + queue_.size());
        if (added)
            queue_.emplace_back(message);
        else
            queue_[found->second - first_] = message;
    }
    // The address went out with its current value in the full state: its change need not follow.
    void drop(const std::string &address) {
        if (const auto found = where_.find(address); found != where_.end()) {
            queue_[found->second - first_].reset();
            where_.erase(found);
        }
    }
    // The oldest waiting change, or nullptr; valid until the next call.
    const OscMessage *front() {
        skipDropped();
        return queue_.empty() ? nullptr : &*queue_.front();
    }
    // Removes the front's address from the map and advances first_, so the next put of that
    // address queues at the back.
    void pop() {
        skipDropped();
        if (queue_.empty())
            return;
        where_.erase(queue_.front()->address);
        queue_.pop_front();
        ++first_;
    }

private:
    // Only drop() leaves empty slots, and their addresses are already gone from where_.
    void skipDropped() {
        while (!queue_.empty() && !queue_.front()) {
            queue_.pop_front();
            ++first_;
        }
    }
    std::deque<std::optional<OscMessage>> queue_;
    std::unordered_map<std::string, std::size_t> where_; // address -> place, counted from the first ever queued
    std::size_t first_ = 0;                              // the place of queue_.front()
};

struct OscDestination {
    std::optional<double> expires; // none: the operator's destination
    std::uint64_t serial = 0;      // tells this destination from a later one at the same endpoint
    bool dumped = false;           // a full state was started
    // When the last full state started. A permanent destination starts another after
    // permanentDumpSeconds; a temporary one gets one per dump reset.
    double dumpedAt = 0;
    bool dumping = false;   // the full state is still going out, paced
    std::size_t cursor = 0; // the place in the state where it goes on
    std::string next;       // the address at that place, to find it again when the state's shape changed
    WaitingChanges waiting; // the tick thread's own, taken out of the map while a tick works on it
    // Reduced by the bytes each tick sends. Raised by each query datagram, up to maxCredit.
    std::size_t credit = 0; // bytes a polling destination may still receive
};

// One running socket with its threads; everything it holds dies with it.
struct OscSession {
    int port = 0;
    int fd = -1;
    // Guards fd between senders on the tick thread and the close in receiveLoop. A sender that
    // finds -1 stops instead of writing to a closed descriptor.
    UnfairLock fdLock;
    // stop() writes one byte to wakeWrite, so the receiver's poll returns at once instead of
    // waiting out its timeout.
    int wakeRead = -1, wakeWrite = -1;
    std::atomic<bool> stopped{false};
    // Lets stop() cut the tick thread's wait short.
    std::mutex tickMutex;
    std::condition_variable tickWake;
    Thread receiver, ticker;

    UnfairLock gate; // guards the fields below
    std::map<OscEndpoint, OscDestination> destinations;
    std::uint64_t serials = 0; // the last serial given to a destination
    // Pending (sender, pattern) pairs, at most 256, taken whole by the next tick.
    std::vector<std::pair<OscEndpoint, std::string>> queries;
    std::deque<std::vector<Command>> waiting; // commands of datagrams, oldest first, for the main thread
    bool drainPosted = false;                 // a main-thread task will take `waiting`
    std::optional<std::string> feedbackError;
    // Set when a fader command ran. The tick commits once lastFaderAt is at least faderRestSeconds
    // old.
    bool faderPending = false;
    double lastFaderAt = 0;
    // The last command address, its time and its result, for the status.
    std::optional<std::string> lastAddress;
    double lastAt = 0;
    std::optional<std::string> lastResult;

    // Previous state the changes are computed from. It is cleared while nothing needs sending.
    ResolumeOscMap::SentMessages sent; // the tick thread's own
};

// Shared, so the session threads keep it alive. Posted main-thread tasks hold only a weak pointer
// taken via shared_from_this.
struct OscHost::Server : std::enable_shared_from_this<OscHost::Server> {
    std::shared_ptr<OscApp> app;
    std::function<void(const std::string &)> log;
    OscLimits limits;

    UnfairLock logLock;
    std::map<std::string, double> logged;
    std::set<std::string> announced; // destinations already logged

    mutable UnfairLock lock;
    std::shared_ptr<OscSession> session;
    int port = 0;
    std::optional<std::string> error;
    // Starts at minus infinity, so the first refused command while slave is always logged.
    double slaveLoggedAt = -std::numeric_limits<double>::infinity(); // main thread

    // Writes at most one line per key each 60 seconds. The decision is made under logLock, and the
    // write happens outside it.
    void logLimited(const std::string &key, const std::string &text) {
        const double now = Clock::seconds();
        const bool write = logLock.withLock([&] {
            if (auto found = logged.find(key); found != logged.end() && now - found->second < 60)
                return false;
            if (logged.size() > loggedKeysCap)
                logged.clear();
            logged[key] = now;
            return true;
        });
        if (write)
            log(text);
    }

    static void note(OscSession &session, const std::string &address, const std::optional<std::string> &result) {
        const double now = Clock::seconds();
        session.gate.withLock([&] {
            session.lastAddress = address;
            session.lastAt = now;
            session.lastResult = result;
        });
    }

    // The commands and queries of one datagram; none when it is not OSC.
    std::optional<std::pair<std::vector<Command>, std::vector<std::string>>>
    map(OscSession &session, std::string_view bytes, const std::string &ip) {
        const auto messages = OscCodec::parse(bytes);
        if (messages.empty()) {
            logLimited("invalid " + ip, "OSC: pacote inválido de " + ip);
            return std::nullopt;
        }
        std::pair<std::vector<Command>, std::vector<std::string>> out;
        for (const auto &message : messages) {
            auto input = ResolumeOscMap::map(message);
            switch (input.kind) {
            case OscInput::Kind::command:
                out.first.emplace_back(std::move(*input.command), message.address);
                break;
            case OscInput::Kind::query:
                out.second.push_back(std::move(input.text));
                break;
            case OscInput::Kind::ignored:
                if (input.text == ResolumeOscMap::reasonZero)
                    break;
                note(session, message.address, input.text);
                logLimited("ignored " + message.address, "OSC ignorado: " + message.address + " (" + input.text + ")");
                break;
            }
        }
        return out;
    }

    // Main thread.
    std::vector<std::optional<std::string>> run(OscSession &session, const std::vector<Command> &commands) {
        if (session.stopped.load() || commands.empty())
            return {};
        if (app->isSlave()) {
            const double now = Clock::seconds();
            if (now - slaveLoggedAt >= 10) {
                slaveLoggedAt = now;
                log("OSC ignorado: este computador é o SLAVE");
            }
            note(session, commands.back().second, std::string(slaveText));
            return std::vector<std::optional<std::string>>(commands.size(), std::string(slaveText));
        }
        std::vector<std::optional<std::string>> results;
        for (const auto &[command, address] : commands) {
            const bool fader = isFader(command.kind);
            auto result =
                CompositionCommandRunner::run(app->compositionControl(), command, SyncEventCause::api, !fader);
            if (fader) {
                const double now = Clock::seconds();
                session.gate.withLock([&] {
                    session.faderPending = true;
                    session.lastFaderAt = now;
                });
            }
            note(session, address, result);
            // A command's error text is logged once a minute per address.
            if (result)
                logLimited("error " + address, "OSC " + address + ": " + *result);
            results.push_back(std::move(result));
        }
        return results;
    }

    // The queries of one datagram of `bytes` bytes: the sender earns credit once for the datagram and,
    // when it holds a destination place (or gets one now), its queries wait for the next tick's answers.
    void subscribe(OscSession &session, const OscEndpoint &source, const std::vector<std::string> &patterns,
                   std::size_t bytes, const LocalNet &net) {
        // A query's sender can be forged: a broadcast or multicast "sender" would turn the answer into
        // traffic for a whole network.
        if (broadcastLike(source.address, net)) {
            logLimited("broadcast " + source.ip(), "OSC: consulta com remetente de difusão ignorada: " + source.ip());
            return;
        }
        const double now = Clock::seconds();
        // Earned credit is the datagram size times creditPerQueryByte, capped at maxCredit. For 40
        // bytes at a rate of 8 that is 320 bytes, unless maxCredit is lower.
        const std::size_t earned = std::min(limits.maxCredit, bytes * limits.creditPerQueryByte);
        bool added = false;
        session.gate.withLock([&] {
            auto found = session.destinations.find(source);
            if (found != session.destinations.end()) {
                // A known temporary sender has its expiry pushed back and its credit topped up,
                // with the cap. The permanent destination's record is unchanged, but its queries
                // still queue.
                if (found->second.expires) {
                    found->second.expires = now + limits.temporarySeconds;
                    found->second.credit = std::min(limits.maxCredit, found->second.credit + earned);
                }
            } else {
                // A new sender gets a place only while fewer than maxTemporary temporary
                // destinations exist. Otherwise the lambda returns before its queries are queued.
                const auto temporary =
                    std::count_if(session.destinations.begin(), session.destinations.end(),
                                  [](const auto &entry) { return entry.second.expires.has_value(); });
                if (temporary >= limits.maxTemporary)
                    return; // no place: not answered at all
                OscDestination destination;
                destination.expires = now + limits.temporarySeconds;
                destination.serial = ++session.serials;
                destination.credit = earned;
                session.destinations.emplace(source, destination);
                added = true;
            }
            auto &queries = session.queries;
            // Duplicate (sender, pattern) pairs are queued once. The list stops growing at 256
            // entries.
            for (const auto &pattern : patterns)
                if (queries.size() <= 255 && std::none_of(queries.begin(), queries.end(), [&](const auto &query) {
                        return query.first == source && query.second == pattern;
                    }))
                    queries.emplace_back(source, pattern);
        });
        if (added)
            announce(source, "consulta");
    }

    // Hands a datagram's commands to the main thread. Only one task waits there at a time and takes every
    // waiting batch; beyond the limit the oldest batches are dropped.
    void queueCommands(const std::shared_ptr<OscSession> &session, std::vector<Command> commands) {
        bool post = false, dropped = false;
        session->gate.withLock([&] {
            session->waiting.push_back(std::move(commands));
            // At least one batch is kept even when waitingBatches is zero.
            while (session->waiting.size() > std::max<std::size_t>(1, limits.waitingBatches)) {
                session->waiting.pop_front();
                dropped = true;
            }
            // Only the first batch posts a task. The task clears drainPosted under the gate before
            // running, so batches arriving during the run post a new task.
            post = !std::exchange(session->drainPosted, true);
        });
        if (dropped)
            logLimited("queue", "OSC: comandos antigos descartados: o programa não deu conta de tantos a tempo");
        if (!post)
            return;
        std::weak_ptr<Server> weak = shared_from_this();
        // The task holds the session but only a weak pointer to the server. If the server is gone,
        // the taken batches are discarded.
        postToMain([weak, session] {
            std::deque<std::vector<Command>> batches;
            session->gate.withLock([&] {
                batches.swap(session->waiting);
                session->drainPosted = false;
            });
            if (auto server = weak.lock())
                for (const auto &batch : batches)
                    server->run(*session, batch);
        });
    }

    // One log line the first time an endpoint becomes a destination.
    void announce(const OscEndpoint &endpoint, const std::string &why) {
        // Logged once per endpoint text. The set is emptied whole past loggedKeysCap.
        const bool first = logLock.withLock([&] {
            if (announced.size() > loggedKeysCap)
                announced.clear();
            return announced.insert(endpoint.description()).second;
        });
        if (first)
            log("OSC: retorno para " + endpoint.description() + " (" + why + ")");
    }

    void receiveLoop(const std::shared_ptr<OscSession> &session) {
        std::vector<char> buffer(OscCodec::maxPacketBytes);
        // The local interfaces are read at start and again after a datagram arrives more than 30
        // seconds after the last read.
        LocalNet net = LocalNet::read();
        double netAt = Clock::seconds();
        int errorsInRow = 0;
        while (!session->stopped.load()) {
            pollfd fds[2] = {{session->fd, POLLIN, 0}, {session->wakeRead, POLLIN, 0}};
            // The 500 ms timeout and the wake socket both bring the loop back to check stopped.
            const int ready = ::poll(fds, 2, 500);
            if (session->stopped.load())
                break;
            // Only activity on the UDP socket goes on. POLLERR counts too, so a pending socket
            // error is read by recvfrom and logged.
            if (ready <= 0 || !(fds[0].revents & (POLLIN | POLLERR)))
                continue;
            sockaddr_in from{};
            socklen_t length = sizeof from;
            const ssize_t got = ::recvfrom(session->fd, buffer.data(), buffer.size(), MSG_DONTWAIT,
                                           reinterpret_cast<sockaddr *>(&from), &length);
            // Transient errors are retried at once. Others are logged once a minute, and after
            // more than 10 in a row each further error waits 100 ms.
            if (got < 0) {
                const int number = errno;
                if (number == EAGAIN || number == EWOULDBLOCK || number == EINTR)
                    continue;
                logLimited("receive", "OSC: " + systemError(number));
                if (++errorsInRow > 10)
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
                continue;
            }
            errorsInRow = 0;
            if (Clock::seconds() - netAt > 30) {
                net = LocalNet::read();
                netAt = Clock::seconds();
            }
            const OscEndpoint source{ntohl(from.sin_addr.s_addr), ntohs(from.sin_port)};
            // Our own feedback coming back to us.
            if (source.port == session->port &&
                ((source.address >> 24) == 127 || net.addresses.contains(source.address)))
                continue;
            auto mapped = map(*session, std::string_view(buffer.data(), std::size_t(got)), source.ip());
            if (!mapped)
                continue;
            // Queries are handled before the same datagram's commands are queued.
            if (!mapped->second.empty())
                subscribe(*session, source, mapped->second, std::size_t(got), net);
            if (!mapped->first.empty())
                queueCommands(session, std::move(mapped->first));
        }
        // Closed under fdLock, so a tick sending at the same moment sees -1 rather than a
        // descriptor that may already be reused.
        session->fdLock.withLock([&] {
            ::close(session->fd);
            session->fd = -1;
        });
        ::close(session->wakeRead);
        session->wakeRead = -1;
    }

    // Runs on its own detached thread, since a name lookup may block. A session stopped during the
    // lookup is left alone. A failure is stored for the status and logged. Success inserts a
    // permanent destination with a fresh serial, replacing any record at that endpoint.
    void resolveFeedback(const std::shared_ptr<OscSession> &session, const std::string &host, int port) {
        // Plain variables, not a structured binding: the lock's lambda captures them.
        const auto resolved = OscHost::resolveHost(host);
        const auto &address = resolved.first;
        const auto &failure = resolved.second;
        if (session->stopped.load())
            return;
        const OscEndpoint endpoint{address.value_or(0), std::uint16_t(std::clamp(port, 1, 65535))};
        session->gate.withLock([&] {
            if (!address) {
                session->feedbackError = failure;
                return;
            }
            session->feedbackError.reset();
            OscDestination destination;
            destination.serial = ++session->serials;
            session->destinations[endpoint] = std::move(destination);
        });
        if (!address)
            log("OSC: " + failure);
        else
            announce(endpoint, "configurado");
    }

    // Runs `work` on the main thread and waits; false when the session stopped first.
    bool onMain(const std::shared_ptr<OscSession> &session, std::function<void()> work) {
        const auto ran = runOnMainAndWait<bool>(
            [work = std::move(work)] {
                work();
                return true;
            },
            [session] { return !session->stopped.load(); }, [&session] { return session->stopped.load(); },
            std::chrono::milliseconds(20));
        // No value means the work did not run, counted as false.
        return ran.value_or(false);
    }

    // Sends the packets as datagrams in order; how many went out.
    std::size_t send(OscSession &session, const OscEndpoint &to, const std::vector<const Packet *> &packets) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(to.address);
        address.sin_port = htons(to.port);
        for (std::size_t i = 0; i < packets.size(); ++i) {
            if (session.stopped.load())
                return i;
            // A 1 ms pause after each 64 datagrams paces a long burst.
            if (i > 0 && i % 64 == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            int failure = 0;
            const bool open = session.fdLock.withLock([&] {
                if (session.fd < 0)
                    return false;
                if (::sendto(session.fd, packets[i]->data(), packets[i]->size(), MSG_NOSIGNAL,
                             reinterpret_cast<const sockaddr *>(&address), sizeof address) < 0)
                    failure = errno;
                return true;
            });
            if (!open)
                return i;
            // A failed datagram stops the rest of the list, and the failure is logged once a
            // minute per destination. The short count makes feed() start the full state over.
            if (failure) {
                logLimited("send " + to.description(),
                           "OSC: falha ao enviar para " + to.description() + ": " + systemError(failure));
                return i;
            }
        }
        return packets.size();
    }

    // What one destination may receive in one tick, taken from its record at the tick's start.
    struct Plan {
        OscEndpoint endpoint;
        std::uint64_t serial = 0;
        bool dumping = false;
        std::size_t cursor = 0;
        std::string next;
        WaitingChanges waiting;
        // Copied from perDestinationPerTick for every plan.
        std::size_t budget = 0; // datagrams of state and changes this tick
        // For a permanent destination this is the size_t maximum, so only the datagram budget
        // limits it.
        std::size_t credit = 0; // bytes of everything this tick
        std::size_t spent = 0;  // bytes sent
        bool limited = false;   // a polling destination, paid from its credit
    };

    // Under the gate, expired destinations go first. Then each remaining destination, in text
    // order, gets a plan and hands over its waiting changes, the queries are taken, and a due
    // fader commit is claimed. The main thread then commits and takes one snapshot. Answers to
    // queries are sent before each destination's feed.
    void tick(const std::shared_ptr<OscSession> &session) {
        if (session->stopped.load())
            return;
        std::vector<Plan> plans;
        std::vector<std::pair<OscEndpoint, std::string>> queries;
        bool commit = false;
        const double now = Clock::seconds();
        session->gate.withLock([&] {
            std::erase_if(session->destinations,
                          [&](const auto &entry) { return entry.second.expires && *entry.second.expires <= now; });
            std::vector<std::pair<std::string, OscEndpoint>> order;
            for (const auto &entry : session->destinations)
                order.emplace_back(entry.first.description(), entry.first);
            std::sort(order.begin(), order.end());
            for (const auto &[text, endpoint] : order) {
                OscDestination &d = session->destinations[endpoint];
                // Only permanent destinations get a periodic full state. A temporary one gets one
                // after it appears, and again after a failed send.
                const bool refresh = !d.expires && now - d.dumpedAt >= limits.permanentDumpSeconds;
                if (!d.dumping && (!d.dumped || refresh)) {
                    d.dumped = true;
                    d.dumpedAt = now;
                    d.dumping = true;
                    d.cursor = 0;
                    d.next.clear();
                }
                const bool limited = d.expires.has_value();
                // The waiting changes move into the plan. feed() puts them back under the gate,
                // provided the serial still matches.
                plans.push_back({endpoint, d.serial, d.dumping, d.cursor, d.next, std::move(d.waiting),
                                 limits.perDestinationPerTick,
                                 limited ? d.credit : std::numeric_limits<std::size_t>::max(), 0, limited});
            }
            queries.swap(session->queries);
            if (session->faderPending && now - session->lastFaderAt >= limits.faderRestSeconds) {
                commit = true;
                session->faderPending = false;
            }
        });
        const bool needed = !plans.empty() || !queries.empty();
        // With no destination, query or commit, sent is cleared, so later changes are computed
        // against an empty record rather than an old one.
        if (!needed && !commit) {
            session->sent = {};
            return;
        }
        std::optional<CompositionApiSnapshot> snapshot;
        const bool ran = onMain(session, [&] {
            if (commit)
                app->commitPending();
            if (needed)
                snapshot = app->compositionSnapshot();
        });
        // Nothing is sent when the session stopped during the main-thread wait, or when the tick
        // was only for a commit.
        if (!ran || !needed)
            return;

        const auto state = snapshot ? ResolumeOscMap::state(*snapshot) : std::vector<OscMessage>{};
        const auto changed = ResolumeOscMap::changes(state, session->sent);
        std::vector<Packet> statePackets;
        // The state is encoded once and shared by every destination's feed.
        statePackets.reserve(state.size());
        for (const auto &message : state)
            statePackets.push_back(OscCodec::encode(message));

        // The answers first: they are what the queries asked for. Only a destination is answered.
        std::map<OscEndpoint, std::size_t> answered;
        // Only a sender that is a destination this tick is answered. All its queries share
        // answersPerSenderPerTick datagrams, and their bytes come out of the plan's credit before
        // feed runs.
        for (const auto &[source, pattern] : queries) {
            const auto plan =
                std::find_if(plans.begin(), plans.end(), [&](const Plan &p) { return p.endpoint == source; });
            if (plan == plans.end() || ResolumeOscMap::answerCount(pattern, state) == 0)
                continue;
            std::size_t &used = answered[source];
            std::vector<Packet> packets;
            bool cut = false;
            for (const auto &message : ResolumeOscMap::answer(pattern, state)) {
                Packet packet = OscCodec::encode(message);
                // used counts answers already sent to this sender this tick. With a limit of 10
                // and 8 used, two more go out and the rest is cut.
                if (used + packets.size() >= limits.answersPerSenderPerTick ||
                    plan->spent + packet.size() > plan->credit) {
                    cut = true;
                    break;
                }
                plan->spent += packet.size();
                packets.push_back(std::move(packet));
            }
            if (cut)
                logLimited("answers " + source.description(),
                           "OSC: respostas demais para " + source.description() + "; o excesso foi descartado");
            used += packets.size();
            std::vector<const Packet *> out;
            for (const auto &packet : packets)
                out.push_back(&packet);
            send(*session, source, out);
        }

        for (auto &plan : plans)
            feed(*session, state, statePackets, changed, plan);
    }

    // One destination's share of a tick: the full state where it stopped, then the changes it has not
    // received, each address with its latest value, as far as the datagrams per tick and the credit go.
    // A full state being paced out goes first: changes that keep coming (the positions of playing clips)
    // wait for it, coalesced, instead of taking all of a polling destination's credit.
    void feed(OscSession &session, const std::vector<OscMessage> &state, const std::vector<Packet> &statePackets,
              const std::vector<OscMessage> &changed, Plan &plan) {
        // This tick's changes join the waiting ones; a second value for an address replaces the
        // first.
        for (const auto &message : changed)
            plan.waiting.put(message);
        std::vector<const Packet *> out;
        const auto fits = [&](const Packet &packet) {
            if (out.size() >= plan.budget || plan.spent + packet.size() > plan.credit)
                return false;
            plan.spent += packet.size();
            out.push_back(&packet);
            return true;
        };
        std::size_t cursor = 0;
        // The dump resumes at the saved cursor, clamped to the state's size. If the address there
        // is not the saved one, the state changed shape, and the cursor moves to where that
        // address now is. If the address is gone, the index is kept.
        if (plan.dumping) {
            cursor = std::min(plan.cursor, state.size());
            if (cursor < state.size() && state[cursor].address != plan.next) {
                const auto found = std::find_if(state.begin(), state.end(), [&](const OscMessage &message) {
                    return message.address == plan.next;
                });
                if (found != state.end())
                    cursor = std::size_t(found - state.begin());
            }
            while (cursor < state.size() && fits(statePackets[cursor]))
                plan.waiting.drop(state[cursor++].address);
        }
        // Changes follow only once the full state is through. Example: with 300 state messages and
        // a budget of 100, ticks one to three send state only, and changes may follow on the
        // third.
        const bool dumped = !plan.dumping || cursor >= state.size();
        std::deque<Packet> changePackets; // stable addresses for `out`
        while (dumped) {
            const OscMessage *message = plan.waiting.front();
            // A change that does not fit stays queued for a later tick.
            if (!message || !fits(changePackets.emplace_back(OscCodec::encode(*message))))
                break;
            plan.waiting.pop();
        }
        const bool complete = send(session, plan.endpoint, out) == out.size();
        session.gate.withLock([&] {
            auto found = session.destinations.find(plan.endpoint);
            // A destination that expired, or was replaced at the same endpoint during the tick,
            // keeps nothing of this plan, including its waiting changes.
            if (found == session.destinations.end() || found->second.serial != plan.serial)
                return;
            OscDestination &d = found->second;
            // Spent bytes are taken from the current credit, never below zero.
            if (plan.limited)
                d.credit -= std::min(d.credit, plan.spent);
            d.waiting = std::move(plan.waiting);
            if (!complete) {
                // What went out is unknown: the full state again, as far as it has credit.
                d.dumped = false;
                d.dumping = false;
            } else if (plan.dumping && d.dumping) {
                d.cursor = cursor;
                d.next = cursor < state.size() ? state[cursor].address : std::string();
                d.dumping = !dumped;
            }
        });
    }

    void tickLoop(const std::shared_ptr<OscSession> &session) {
        const auto period = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            std::chrono::duration<double>(limits.tickSeconds));
        auto next = std::chrono::steady_clock::now() + period;
        while (!session->stopped.load()) {
            {
                std::unique_lock guard(session->tickMutex);
                session->tickWake.wait_until(guard, next, [&] { return session->stopped.load(); });
            }
            if (session->stopped.load())
                break;
            tick(session);
            // A late tick does not build up a backlog. If a tick overran its period, next becomes
            // now, one tick follows at once, and the regular rhythm resumes from there.
            next = std::max(next + period, std::chrono::steady_clock::now());
        }
    }
};

OscHost::OscHost(std::shared_ptr<OscApp> app, std::function<void(const std::string &)> log, OscLimits limits)
    : server_(std::make_shared<Server>()) {
    server_->app = std::move(app);
    // Without a log callback, lines go to the daily OSC log file.
    server_->log = log ? std::move(log) : [](const std::string &line) { Log::write(logFileName(), line); };
    server_->limits = limits;
}

OscHost::~OscHost() {
    stop();
}

// Any running session is stopped first, so at most one exists. A socket failure is stored in error
// and logged, and no session or thread is made.
void OscHost::start(int port, const std::optional<std::string> &feedbackHost, int feedbackPort) {
    stop();
    Server &server = *server_;
    server.lock.withLock([&] {
        server.error.reset();
        server.port = port;
    });
    std::string failure;
    const int fd = bindPort(port, failure);
    int wake[2] = {-1, -1};
    // A socket pair rather than a pipe: its writes can refuse SIGPIPE when the reader is already gone.
    if (fd >= 0 && ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, wake) != 0) {
        failure = systemError(errno);
        ::close(fd);
        wake[0] = wake[1] = -1;
    }
    if (fd < 0 || wake[0] < 0) {
        server.lock.withLock([&] { server.error = failure; });
        server.log("Falha ao abrir a porta UDP " + std::to_string(port) + ": " + failure);
        return;
    }
    auto session = std::make_shared<OscSession>();
    session->port = port;
    session->fd = fd;
    session->wakeRead = wake[0];
    session->wakeWrite = wake[1];
    // The session is published before its threads start, so status() and stop() can see it.
    server.lock.withLock([&] { server.session = session; });
    server.log("OSC ouvindo em UDP " + std::to_string(port));
    auto self = server_;
    // Both threads capture the server and the session by shared pointer, so either outlives a
    // stop() that had to detach it.
    session->receiver =
        startThread("Dorv OSC", ThreadQos::userInitiated, [self, session] { self->receiveLoop(session); });
    session->ticker =
        startThread("Dorv OSC tick", ThreadQos::userInitiated, [self, session] { self->tickLoop(session); });
    const std::string host(TextTrim::whitespace(feedbackHost.value_or("")));
    // The lookup runs detached, so a slow name service does not hold up start().
    if (!host.empty())
        startThread("Dorv OSC feedback", ThreadQos::utility, [self, session, host, feedbackPort] {
            self->resolveFeedback(session, host, feedbackPort);
        }).detach();
}

// The session is taken out under the lock first, so isRunning and status report stopped at once.
// Then the flag is set, the tick thread is notified, and a wake byte is written for the receiver.
// Each thread gets up to one second to join before it is detached.
void OscHost::stop() {
    Server &server = *server_;
    std::shared_ptr<OscSession> session;
    server.lock.withLock([&] { session.swap(server.session); });
    if (!session)
        return;
    session->stopped.store(true);
    {
        std::lock_guard guard(session->tickMutex);
        session->tickWake.notify_all();
    }
    const char byte = 1;
    // The byte only makes poll return. A write that fails changes nothing, since the 500 ms poll
    // timeout still ends the loop.
    [[maybe_unused]] const ssize_t written = ::send(session->wakeWrite, &byte, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
    ::close(session->wakeWrite);
    session->wakeWrite = -1;
    // The threads never wait for the main thread once stopped is set; should one hang anyway, it keeps
    // its session alive by itself.
    if (!session->receiver.joinFor(1.0))
        session->receiver.detach();
    if (!session->ticker.joinFor(1.0))
        session->ticker.detach();
    server.log("OSC parado (UDP " + std::to_string(session->port) + ")");
}

bool OscHost::isRunning() const {
    return server_->lock.withLock([&] { return server_->session != nullptr; });
}

std::optional<std::string> OscHost::error() const {
    return server_->lock.withLock([&] { return server_->error; });
}

// Without a session the server's port and start error are reported. With one, running is set and
// the error cleared. Only destinations not yet expired are counted, since removal waits for the
// next tick.
OscStatus OscHost::status() const {
    OscStatus status;
    std::shared_ptr<OscSession> session;
    server_->lock.withLock([&] {
        session = server_->session;
        status.port = server_->port;
        status.error = server_->error;
    });
    if (!session)
        return status;
    const double now = Clock::seconds();
    session->gate.withLock([&] {
        status.running = true;
        status.port = session->port;
        status.error.reset();
        status.feedbackError = session->feedbackError;
        status.destinations =
            int(std::count_if(session->destinations.begin(), session->destinations.end(),
                              [&](const auto &entry) { return !entry.second.expires || *entry.second.expires > now; }));
        status.lastAddress = session->lastAddress;
        status.lastAt = session->lastAt;
        status.lastResult = session->lastResult;
    });
    return status;
}

// Named after the local date, so each day gets its own log file.
std::string OscHost::logFileName() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char name[32];
    std::strftime(name, sizeof name, "osc-%Y%m%d.log", &local);
    return name;
}

// Tries dotted IPv4 text first. IPv6 text is accepted only as a v4-mapped address; any other IPv6
// address returns an error. Any other text is looked up as a name, limited to IPv4 results, and
// the first one is used.
std::pair<std::optional<std::uint32_t>, std::string> OscHost::resolveHost(const std::string &host) {
    in_addr v4{};
    if (::inet_aton(host.c_str(), &v4) != 0)
        return {ntohl(v4.s_addr), {}};
    in6_addr v6{};
    if (::inet_pton(AF_INET6, host.c_str(), &v6) == 1) {
        if (IN6_IS_ADDR_V4MAPPED(&v6)) {
            std::uint32_t address = 0;
            // A v4-mapped address keeps the IPv4 part in its last four bytes.
            std::memcpy(&address, v6.s6_addr + 12, 4);
            return {ntohl(address), {}};
        }
        return {std::nullopt, "retorno para " + host + ": use um endereço IPv4"};
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo *found = nullptr;
    std::optional<std::uint32_t> address;
    if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) == 0) {
        for (addrinfo *entry = found; entry && !address; entry = entry->ai_next)
            if (entry->ai_family == AF_INET)
                address = ntohl(reinterpret_cast<const sockaddr_in *>(entry->ai_addr)->sin_addr.s_addr);
        freeaddrinfo(found);
    }
    if (!address)
        return {std::nullopt, "retorno para " + host + ": endereço não encontrado"};
    return {address, {}};
}

// Reads the interface list anew on every call.
bool OscHost::isBroadcastLike(std::uint32_t address) {
    return broadcastLike(address, LocalNet::read());
}

} // namespace dorv
