/*
 * Serves the vMix-compatible control API over two listeners: HTTP requests answered once per
 * connection, and a line-based TCP protocol with tally and activator subscriptions. One accept
 * thread polls both listeners and a wake pipe, then hands each admitted connection to a detached
 * thread. Connections are counted against per-kind, per-address and network caps under the Server
 * lock. A push thread reads the show state every 100 ms and sends changes to subscribed sessions.
 * Every show access runs on the main thread through onMain(), and each start() builds a fresh
 * Server so that threads of a previous run keep their own.
 */
#include "SarvondelStudio/remote/VmixApiHost.h"

#include "DorvCore/live/ApiRequest.h"
#include "DorvCore/wire/Utf8Scan.h"
#include "SarvondelStudio/foundation/Log.h"
#include "SarvondelStudio/foundation/MainThreadWait.h"
#include "SarvondelStudio/foundation/NetworkAdapters.h"
#include "SarvondelStudio/foundation/Thread.h"
#include "SarvondelStudio/remote/LocalNet.h"

#include <libxml/parser.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <thread>

namespace dorv {

namespace {

using SteadyClock = std::chrono::steady_clock;
constexpr const char *logFile = "api.log";

// Uses the GNU strerror_r, which returns a pointer that may be the buffer or a static string; the
// fallback covers a null result.
std::string systemError(int number) {
    char buffer[256];
    const char *text = strerror_r(number, buffer, sizeof buffer);
    return text ? text : "erro desconhecido";
}

// Loops over partial sends, and MSG_NOSIGNAL turns a closed peer into an error return instead of
// SIGPIPE. EINTR retries, while a zero-byte send stops the loop and reports failure because offset
// falls short.
bool sendAll(int fd, std::string_view bytes) {
    std::size_t offset = 0;
    while (offset < bytes.size()) {
        const ssize_t sent = ::send(fd, bytes.data() + offset, bytes.size() - offset, MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (sent == 0)
            break;
        offset += std::size_t(sent);
    }
    return offset == bytes.size();
}

// Whether a peer address (as peerAddress() writes it) is one of this computer's loopback addresses.
bool isLoopback(const std::string &peer) {
    return peer.rfind("127.", 0) == 0;
}

std::string peerAddress(const sockaddr_in &address) {
    // The zero-initialised buffer yields an empty string if inet_ntop fails.
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
    return text;
}

std::string machineName() {
    char name[256] = {};
    // One byte is held back so the name stays terminated even when truncated; a failing call gives
    // an empty name.
    if (gethostname(name, sizeof name - 1) != 0)
        return {};
    return name;
}

// `extra`: further header lines, each ending in CR LF.
std::string httpResponse(std::string_view status, std::string_view type, std::string_view body,
                         std::string_view extra = {}) {
    // Builds only the head, stating the body's length; callers send the body separately so that
    // HEAD answers can leave it out.
    std::string head = "HTTP/1.1 ";
    head += status;
    head += "\r\nContent-Type: ";
    head += type;
    head += "\r\nContent-Length: " + std::to_string(body.size());
    head += "\r\n";
    head += extra;
    // Connection: close matches handleHttp, which answers one request per connection.
    head += "Cache-Control: no-cache\r\nConnection: close\r\n\r\n";
    return head;
}

// Line breaks taken out, so that no text from a name or a client ends a protocol line early.
std::string oneLine(std::string text) {
    std::erase_if(text, [](char c) { return c == '\r' || c == '\n'; });
    return text;
}

// Lets a closing peer see our answer: stop sending, then read what it still sends for a moment.
void closeGently(int fd) {
    ::shutdown(fd, SHUT_WR);
    // Makes at most four reads of up to 50 ms each before closing. Closing with unread input would
    // send a reset that can discard the answer the peer has not yet read.
    char sink[512];
    pollfd pfd{fd, POLLIN, 0};
    for (int i = 0; i < 4 && ::poll(&pfd, 1, 50) > 0; ++i)
        if (::recv(fd, sink, sizeof sink, MSG_DONTWAIT) <= 0)
            break;
    ::close(fd);
}

} // namespace

// One TCP connection's writes: a queue served by its own thread, capped in bytes.
struct TcpSession {
    int fd = -1;
    std::string peer;
    // When the peer last sent a whole command; its own thread writes, an arriving connection reads.
    std::atomic<SteadyClock::rep> heardAt{SteadyClock::now().time_since_epoch().count()};
    bool placeGiven = false; // its place under the caps went to a newer session (the host's lock)
    std::mutex lock;
    std::condition_variable wake;
    std::deque<std::string> queue;
    // Bytes now held in queue, compared against cap before each line is added.
    std::size_t queued = 0;
    std::size_t cap = 0;
    bool closed = false;
    // Subscription flags, guarded by lock and read by the push thread and by the idle check in
    // handleTcp.
    bool tally = false;
    bool acts = false;
    // Runs writeLoop(); handleTcp joins it after close().
    Thread writer;

    // One reply line; whatever line breaks it holds are taken out first.
    void send(std::string line) {
        line = oneLine(std::move(line));
        line += "\r\n";
        queueBytes(std::move(line));
    }
    void queueBytes(std::string line) {
        std::lock_guard guard(lock);
        if (closed)
            return;
        // Over the cap (say cap 1000, 900 queued and a 200-byte line), the whole session is closed
        // rather than the line dropped.
        if (queued + line.size() > cap) {
            // A client that does not read its pushes is let go rather than holding memory.
            closeLocked();
            return;
        }
        queued += line.size();
        queue.push_back(std::move(line));
        wake.notify_all();
    }
    void closeLocked() {
        // shutdown rather than close wakes the reader blocked in poll or recv, while the
        // descriptor stays valid until handleTcp closes it.
        if (!closed) {
            closed = true;
            ::shutdown(fd, SHUT_RDWR);
        }
        wake.notify_all();
    }
    void close() {
        std::lock_guard guard(lock);
        closeLocked();
    }
    // Waits at most `seconds` until what was queued has been written.
    void drain(double seconds) {
        std::unique_lock guard(lock);
        // Returns early once the writer empties the queue or the session closes; writeLoop
        // notifies after each write.
        wake.wait_for(guard, std::chrono::duration<double>(seconds), [&] { return closed || queue.empty(); });
    }
    void writeLoop() {
        std::unique_lock guard(lock);
        while (true) {
            // The lock is released while waiting and while sending, so queueBytes never blocks on
            // a slow peer.
            wake.wait(guard, [&] { return closed || !queue.empty(); });
            if (closed)
                return;
            // The front is moved out but popped only after the send, so queued still counts it and
            // drain() does not see an empty queue mid-write.
            std::string bytes = std::move(queue.front());
            guard.unlock();
            const bool ok = sendAll(fd, bytes);
            guard.lock();
            queue.pop_front();
            queued -= bytes.size();
            // A failed send, including one past the 5 s SO_SNDTIMEO set in accepted(), closes the
            // session, and the next wait returns.
            if (!ok)
                closeLocked();
            wake.notify_all();
        }
    }
};

// Shared through shared_ptr by the host, the accept and push threads and every connection thread,
// so it outlives stop() while detached threads finish.
struct VmixApiHost::Server : std::enable_shared_from_this<VmixApiHost::Server> {
    VmixShow show;
    VmixApiLimits limits;
    std::string machine = machineName();
    std::string password; // empty: none asked

    // Set on the main thread by stop(); work handed to the main thread afterwards is not run.
    std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>>(false);
    // Read by every loop and wait. It is never cleared for a given Server, because start() makes a
    // new one.
    std::atomic<bool> stopping{false};

    mutable std::mutex lock;
    std::condition_variable clientsDone;
    std::optional<std::string> error;
    // Both are -1 while not listening; isListening() reads httpFd.
    int httpFd = -1, tcpFd = -1;
    // The accept thread polls the read end, and stop() writes one byte to the write end to wake
    // it.
    int wakePipe[2] = {-1, -1};
    int tcpPort = 0;
    Thread acceptThread, pushThread;
    std::condition_variable pushWake;
    // Counted from admit() to clientEnded(); stop() waits up to 2 s for it to reach zero.
    int clients = 0; // running connection threads
    // Places under the caps. A TCP session gives its place back in handleTcp, before its thread
    // ends.
    int httpOpen = 0, tcpOpen = 0;
    int httpFromNetwork = 0; // of httpOpen, those from addresses that are not loopback ones
    std::map<std::string, int> httpPerAddress, tcpPerAddress;
    std::vector<std::shared_ptr<TcpSession>> sessions;

    // The zero value means never logged, so the first back-off always logs.
    SteadyClock::time_point backOffLoggedAt{};

    // Wrong passwords by address (under `lock`). An address is forgotten once it has sent no wrong password
    // for a while; beyond so many addresses, the one quiet longest is forgotten first.
    struct Guesses {
        int failures = 0;
        SteadyClock::time_point lastAt;
    };
    static constexpr std::chrono::minutes guessMemory{10};
    static constexpr std::size_t guessAddressesKept = 4096;
    std::map<std::string, Guesses> guesses;
    // Addresses one of whose requests is having its password checked (under `lock`); another request
    // from the same address waits for `checked`.
    std::set<std::string> checking;
    std::condition_variable checked;

    // Push state, touched by the push thread only.
    std::string lastTally;
    std::map<std::string, int> lastActs;

    // Runs `work` on the main thread and waits; none when the host stopped first.
    template <class T> std::optional<T> onMain(std::function<T()> work) {
        return runOnMainAndWait<T>(
            std::move(work), [alive = alive] { return alive->load(); }, [this] { return stopping.load(); },
            std::chrono::milliseconds(100));
    }

    static int listenOn(int port, bool onNetwork, std::string &failure) {
        // Ports outside 1...65535 fail before any socket is made.
        if (port < 1 || port > 65535) {
            failure = "Porta inválida: " + std::to_string(port);
            return -1;
        }
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            failure = systemError(errno);
            return -1;
        }
        const int one = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(std::uint16_t(port));
        // Without onNetwork, only loopback clients can connect.
        address.sin_addr.s_addr = htonl(onNetwork ? INADDR_ANY : INADDR_LOOPBACK);
        if (::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || ::listen(fd, 64) != 0) {
            const int number = errno;
            ::close(fd);
            failure = number == EADDRINUSE ? "A porta " + std::to_string(port) + " já está em uso por outro programa."
                                           : "Porta " + std::to_string(port) + ": " + systemError(number);
            return -1;
        }
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
        return fd;
    }

    // Counts a new connection against the caps; false when it is over one. A TCP session over a cap takes
    // the place of a session that has sent no command for the quiet time, which is closed. HTTP connections
    // from the network leave the places kept for this computer free.
    bool admit(bool http, const std::string &peer) {
        std::shared_ptr<TcpSession> yielding;
        {
            std::lock_guard guard(lock);
            const int cap = http ? limits.httpConnections : limits.tcpSessions;
            // Each address may hold half the cap, at least one: a cap of 10 allows 5 per address.
            const int perPeerCap = std::max(1, cap / 2);
            // Only HTTP connections are split into network and loopback here; TCP sessions are not
            // counted this way.
            const bool fromNetwork = http && !isLoopback(peer);
            // Network HTTP may use the cap minus the places kept for loopback, at least one: a cap
            // of 16 with 4 kept leaves 12.
            const int networkCap = std::max(1, cap - limits.httpLoopbackPlaces);
            int &open = http ? httpOpen : tcpOpen;
            auto &perAddress = http ? httpPerAddress : tcpPerAddress;
            const auto over = [&] {
                const auto found = perAddress.find(peer);
                return open >= cap || (fromNetwork && httpFromNetwork >= networkCap) ||
                       (found != perAddress.end() && found->second >= perPeerCap);
            };
            // Only TCP can displace. When this peer is itself at its per-address cap, only one of
            // its own quiet sessions can make room.
            if (!http && over()) {
                const auto found = perAddress.find(peer);
                const bool peerFull = found != perAddress.end() && found->second >= perPeerCap;
                if ((yielding = quietSession(peerFull ? &peer : nullptr))) {
                    // placeGiven, set under the host's lock, makes handleTcp skip giving this
                    // place back a second time.
                    yielding->placeGiven = true;
                    givePlaceBack(false, yielding->peer);
                }
                if (over()) // the other cap is still reached
                    yielding.reset();
            }
            if (over())
                return false;
            ++open;
            if (fromNetwork)
                ++httpFromNetwork;
            ++perAddress[peer];
            ++clients;
        }
        // The displaced session is closed only once this admission is certain; its own thread then
        // finishes.
        if (yielding)
            yielding->close();
        return true;
    }
    // The session (of that peer, when given) that has been quiet longest, past the quiet time. Called under
    // the host's lock.
    std::shared_ptr<TcpSession> quietSession(const std::string *peer) {
        // The quiet time is converted once into steady-clock ticks, the unit heardAt stores.
        const auto limit =
            std::chrono::duration_cast<SteadyClock::duration>(std::chrono::duration<double>(limits.quietSeconds));
        const auto now = SteadyClock::now().time_since_epoch().count();
        std::shared_ptr<TcpSession> quietest;
        SteadyClock::rep quietSince = 0;
        for (const auto &session : sessions) {
            if (session->placeGiven || (peer && session->peer != *peer))
                continue;
            const auto heard = session->heardAt.load();
            // A session heard from within the quiet time is never displaced.
            if (now - heard < limit.count())
                continue;
            bool open;
            {
                std::lock_guard guard(session->lock);
                open = !session->closed;
            }
            if (open && (!quietest || heard < quietSince)) {
                quietest = session;
                quietSince = heard;
            }
        }
        return quietest;
    }
    // Under the host's lock.
    void givePlaceBack(bool http, const std::string &peer) {
        --(http ? httpOpen : tcpOpen);
        if (http && !isLoopback(peer))
            --httpFromNetwork;
        auto &perAddress = http ? httpPerAddress : tcpPerAddress;
        // The address entry is dropped at zero, so the map holds only addresses with open
        // connections.
        if (--perAddress[peer] <= 0)
            perAddress.erase(peer);
    }
    // A connection's place under the caps; its thread is counted apart until it ends.
    void releasePlace(bool http, const std::string &peer) {
        std::lock_guard guard(lock);
        givePlaceBack(http, peer);
    }
    void clientEnded() {
        std::lock_guard guard(lock);
        --clients;
        clientsDone.notify_all();
    }
    // HTTP threads call this at their end. TCP gives its place back inside handleTcp and only
    // calls clientEnded().
    void release(bool http, const std::string &peer) {
        releasePlace(http, peer);
        clientEnded();
    }

    // While the process is out of descriptors (or memory) a waiting connection cannot be taken: the
    // listeners are left alone for a moment instead of being polled again at once.
    void acceptLoop() {
        constexpr int backOffMs = 100;
        bool backOff = false;
        while (!stopping.load()) {
            pollfd fds[3] = {{wakePipe[0], POLLIN, 0}, {httpFd, POLLIN, 0}, {tcpFd, POLLIN, 0}};
            // During back-off only the wake pipe is polled, for 100 ms, so stop() still wakes the
            // loop while the listeners rest.
            const int ready = ::poll(fds, backOff ? 1 : 3, backOff ? backOffMs : -1);
            if (ready < 0) {
                if (errno == EINTR)
                    continue;
                return;
            }
            // Any event on the wake pipe ends the loop. The byte is never read, since stop()
            // closes the pipe.
            if (fds[0].revents || stopping.load())
                return;
            backOff = false;
            for (int which = 1; which < 3; ++which) {
                if (!fds[which].revents)
                    continue;
                // Accepts until the non-blocking listener has nothing left; any error ends this
                // listener's turn.
                while (true) {
                    sockaddr_in address{};
                    socklen_t length = sizeof address;
                    const int fd =
                        ::accept4(fds[which].fd, reinterpret_cast<sockaddr *>(&address), &length, SOCK_CLOEXEC);
                    if (fd < 0) {
                        const int number = errno;
                        // Only running out of descriptors, buffers or memory starts the back-off;
                        // other errors such as EAGAIN just end the inner loop.
                        if (number == EMFILE || number == ENFILE || number == ENOBUFS || number == ENOMEM) {
                            backOff = true;
                            noteBackOff(number);
                        }
                        break;
                    }
                    accepted(which == 1, fd, peerAddress(address));
                }
            }
        }
    }

    void noteBackOff(int number) {
        const auto now = SteadyClock::now();
        // Logs at most once a minute, however often the back-off repeats.
        if (backOffLoggedAt != SteadyClock::time_point{} && now - backOffLoggedAt < std::chrono::minutes(1))
            return;
        backOffLoggedAt = now;
        Log::write(logFile, "API: conexões em espera: " + systemError(number));
    }

    void accepted(bool http, int fd, const std::string &peer) {
        if (!http && !isLoopback(peer) && !password.empty()) {
            // The line protocol cannot carry the password: with one set it serves this computer only.
            ::close(fd);
            return;
        }
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        // The 5 s send timeout bounds how long sendAll can block on a peer that does not read.
        timeval sendTimeout{5, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &sendTimeout, sizeof sendTimeout);
        if (!admit(http, peer)) {
            // A refused HTTP client gets a short 503 sent without blocking; a refused TCP
            // connection is simply closed.
            if (http) {
                const std::string body = "Too many connections";
                const std::string answer =
                    httpResponse("503 Service Unavailable", "text/plain; charset=utf-8", body) + body;
                ::send(fd, answer.data(), answer.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
                // Read what the request already brought, so closing does not reset the answer away.
                char sink[4096];
                while (::recv(fd, sink, sizeof sink, MSG_DONTWAIT) > 0) {
                }
                ::shutdown(fd, SHUT_WR);
            }
            ::close(fd);
            return;
        }
        // The thread holds its own shared_ptr to the Server, so it keeps the Server alive if
        // stop() gives up waiting for it.
        auto self = shared_from_this();
        try {
            startThread("Dorv API client", ThreadQos::utility, [self, http, fd, peer] {
                if (http) {
                    self->handleHttp(fd, peer);
                    self->release(true, peer);
                } else {
                    self->handleTcp(fd, peer);
                    self->clientEnded();
                }
            }).detach();
        } catch (const std::exception &) {
            ::close(fd);
            release(http, peer);
        }
    }

    // ---- HTTP ----------------------------------------------------------------------------------------

    void handleHttp(int fd, const std::string &peer) {
        std::string bytes;
        ApiRequest::HeadResult head;
        // The whole head has to arrive within headSeconds of the first read attempt, not within
        // that time per read.
        const auto deadline = SteadyClock::now() + std::chrono::duration<double>(limits.headSeconds);
        while (true) {
            head = ApiRequest::parseHead(bytes);
            if (head.status != ApiRequest::HeadStatus::incomplete)
                break;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now());
            if (left.count() <= 0 || stopping.load()) {
                ::close(fd); // the whole head must arrive within the deadline
                return;
            }
            pollfd pfd{fd, POLLIN, 0};
            // Polls in steps of at most 200 ms, so stopping is noticed while waiting.
            const int ready = ::poll(&pfd, 1, int(std::min<std::int64_t>(left.count(), 200)));
            if (ready < 0 && errno != EINTR) {
                ::close(fd);
                return;
            }
            if (ready <= 0)
                continue;
            char buffer[4096];
            // Reads at most one byte past kHeadLimit, enough for parseHead to report tooLarge.
            // With limit L and B bytes held, room is L + 1 − B, and once B exceeds L it stays 1.
            const std::size_t room = ApiRequest::kHeadLimit + 1 - std::min(bytes.size(), ApiRequest::kHeadLimit);
            const ssize_t got = ::recv(fd, buffer, std::min(sizeof buffer, room), 0);
            if (got < 0 && errno == EINTR)
                continue;
            // End of input or an error before a full head ends the connection without an answer.
            if (got <= 0) {
                ::close(fd);
                return;
            }
            bytes.append(buffer, std::size_t(got));
        }
        std::string status, type, body;
        bool sendBody = true;
        if (head.status == ApiRequest::HeadStatus::tooLarge) {
            status = "431 Request Header Fields Too Large", type = "text/plain", body = "Request header too large";
        } else if (head.status == ApiRequest::HeadStatus::malformed) {
            status = "400 Bad Request", type = "text/plain", body = "Bad request";
        } else {
            route(head.head, peer, status, type, body);
            // HEAD gets the GET headers, including Content-Length, but no body.
            sendBody = head.head.method != "HEAD";
        }
        // Only a 401 carries the Basic challenge header.
        const std::string_view challenge =
            status.rfind("401", 0) == 0
                ? "WWW-Authenticate: Basic realm=\"Sarvondel Studio API\", charset=\"UTF-8\"\r\n"
                : "";
        // Head and body go out in two sends, and a failed head send skips the body.
        if (sendAll(fd, httpResponse(status, type, body, challenge)) && sendBody)
            sendAll(fd, body);
        closeGently(fd);
    }

    // A request that a web page's script may have made for the operator's browser.
    bool forbidden(const ApiRequest::Head &head) const {
        // Any Origin header refuses the request, whatever its value.
        if (head.header("Origin"))
            return true;
        // A Sec-Fetch-Site other than none or same-origin is refused.
        if (const auto site = head.header("Sec-Fetch-Site"))
            if (*site != "none" && *site != "same-origin")
                return true;
        const auto host = head.header("Host");
        // A request with no Host header is not treated as browser-made.
        if (!host)
            return false;
        // The local addresses are read anew for each request with a Host header, so interface
        // changes apply at once.
        const LocalNet net = LocalNet::read();
        return !ApiRequest::hostAllowed(host, machine,
                                        std::vector<std::uint32_t>(net.addresses.begin(), net.addresses.end()));
    }

    // ---- Password guessing ---------------------------------------------------------------------------

    // The wait before the next answer to an address that sent wrong passwords; zero for others.
    std::chrono::duration<double> guessDelay(const std::string &peer) {
        std::lock_guard guard(lock);
        const auto found = guesses.find(peer);
        if (found == guesses.end())
            return {};
        // An entry older than guessMemory is also dropped here, so the wait resets after 10
        // minutes without a wrong password.
        if (SteadyClock::now() - found->second.lastAt > guessMemory) {
            guesses.erase(found);
            return {};
        }
        // The wait doubles with each failure from freeGuesses on, capped at
        // longestGuessDelaySeconds. With freeGuesses 3 and a 1 s base, the third failure waits 1
        // s, the fourth 2 s and the fifth 4 s; the exponent stops at 30.
        const int over = found->second.failures - limits.freeGuesses;
        if (over < 0)
            return {};
        return std::chrono::duration<double>(
            std::min(limits.longestGuessDelaySeconds, limits.guessDelaySeconds * std::ldexp(1.0, std::min(over, 30))));
    }

    // Counts a wrong password from the address, or forgets its count on the right one. The first time an
    // address is slowed down, one log line says so.
    void noteGuess(const std::string &peer, bool right) {
        const auto now = SteadyClock::now();
        bool slowed = false;
        {
            std::lock_guard guard(lock);
            if (right) {
                guesses.erase(peer);
                return;
            }
            // When the map is full and the address is new, expired entries are cleared first, then
            // the entry quiet longest is evicted.
            if (guesses.size() >= guessAddressesKept && !guesses.contains(peer)) {
                std::erase_if(guesses, [&](const auto &entry) { return now - entry.second.lastAt > guessMemory; });
                if (guesses.size() >= guessAddressesKept)
                    guesses.erase(std::min_element(guesses.begin(), guesses.end(), [](const auto &a, const auto &b) {
                        return a.second.lastAt < b.second.lastAt;
                    }));
            }
            Guesses &entry = guesses[peer];
            entry.lastAt = now;
            // True only when the count reaches freeGuesses exactly, so the log line appears once
            // per address until it is forgotten.
            slowed = ++entry.failures == limits.freeGuesses;
        }
        if (slowed)
            Log::write(logFile, "API: senhas erradas demais de " + peer + "; as respostas a esse endereço vão demorar");
    }

    // Whether the request carries the password; none when the host stops first. Guessing from one address
    // slows down that address only: its requests are checked one after the other, each after the wait its
    // failures call for, so that many connections from it do not wait side by side. The connection's thread
    // waits.
    std::optional<bool> passwordGiven(const ApiRequest::Head &head, const std::string &peer) {
        {
            std::unique_lock guard(lock);
            // Waits for any earlier check from this address to finish, so one address's requests
            // are checked strictly one at a time.
            checked.wait(guard, [&] { return stopping.load() || !checking.contains(peer); });
            if (stopping.load())
                return std::nullopt;
            checking.insert(peer);
        }
        // The delay is served outside the host's lock, so other addresses are not held up.
        waitOut(guessDelay(peer));
        const bool right = ApiRequest::basicPasswordMatches(head.header("Authorization"), password);
        noteGuess(peer, right);
        {
            std::lock_guard guard(lock);
            checking.erase(peer);
        }
        // Wakes waiters from the same address, which recheck that the address is free.
        checked.notify_all();
        // A stop during the wait gives none even after the check, and the caller answers 503.
        if (stopping.load())
            return std::nullopt;
        return right;
    }

    // Waits on the connection's own thread; ends early when the host stops.
    void waitOut(std::chrono::duration<double> delay) {
        const auto until = SteadyClock::now() + std::chrono::duration_cast<SteadyClock::duration>(delay);
        // Sleeps in slices of at most 50 ms, so a stop ends the wait within about that long.
        while (!stopping.load() && SteadyClock::now() < until)
            std::this_thread::sleep_for(
                std::min<SteadyClock::duration>(until - SteadyClock::now(), std::chrono::milliseconds(50)));
    }

    void route(const ApiRequest::Head &head, const std::string &peer, std::string &status, std::string &type,
               std::string &body) {
        // Only ASCII letters are lowered, for matching /api and /tally in any case; the root check
        // below uses the raw path.
        std::string path = head.path;
        for (char &c : path)
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
        // The browser check comes before the password, so a refused cross-site request never
        // counts as a guess.
        if (forbidden(head)) {
            status = "403 Forbidden", type = "text/plain", body = "Forbidden";
            return;
        }
        if (!password.empty()) {
            const std::optional<bool> right = passwordGiven(head, peer);
            if (!right) {
                status = "503 Service Unavailable", type = "text/plain", body = "Stopping";
                return;
            }
            if (!*right) {
                status = "401 Unauthorized", type = "text/plain", body = "Unauthorized";
                return;
            }
        }
        // OPTIONS gets an empty 200 only after the password check has passed.
        if (head.method == "OPTIONS") {
            status = "200 OK", type = "text/plain", body.clear();
            return;
        }
        const bool api = path == "/api" || path == "/api/";
        ApiQuery params = ApiRequest::parseQuery(head.query);
        if (api && params.count("function")) {
            type = "text/plain; charset=utf-8";
            if (head.method == "HEAD") {
                // Looking must not change the show.
                status = "405 Method Not Allowed", body = "Functions need GET.";
                return;
            }
            const std::string name = params["function"];
            // Runs on the main thread while this connection's thread waits. The outer optional is
            // empty when the host stopped, the inner one is empty on success, and otherwise the
            // inner value holds the error text.
            auto result = onMain<std::optional<std::string>>([this, name, params] { return show.run(name, params); });
            if (!result) {
                status = "503 Service Unavailable", body = "Stopping";
            } else if (!*result) {
                status = "200 OK", body = "Function completed successfully.";
            } else {
                status = "500 Internal Server Error", body = **result;
            }
            return;
        }
        if (api || path == "/tally") {
            // /api answers with the XML state and /tally with the tally text, both built on the
            // main thread.
            auto text = onMain<std::string>(api ? show.xml : show.tally);
            if (!text) {
                status = "503 Service Unavailable", type = "text/plain", body = "Stopping";
                return;
            }
            status = "200 OK", type = api ? "text/xml; charset=utf-8" : "text/plain; charset=utf-8";
            body = std::move(*text);
            return;
        }
        // The root page is matched on the unlowered path and names the TCP port passed to start().
        if (head.path == "/" || head.path.empty()) {
            status = "200 OK", type = "text/html; charset=utf-8";
            body = "<html><body style='font-family:-apple-system,Helvetica,sans-serif;background:#10131c;color:#eee'>"
                   "<h2>Sarvondel Studio API (compatível com vMix)</h2><p>Estado: <a style='color:#6cf' "
                   "href='/api'>/api</a> (XML) · Tally: <a style='color:#6cf' href='/tally'>/tally</a></p><p>Comando: "
                   "<code>/api/?Function=Cut&amp;Input=2</code> · TCP " +
                   std::to_string(tcpPort) + ": TALLY, SUBSCRIBE TALLY, FUNCTION, XML, XMLTEXT, ACTS</p></body></html>";
            return;
        }
        status = "404 Not Found", type = "text/plain", body = "Not found";
    }

    // ---- TCP -----------------------------------------------------------------------------------------

    // Gives the session's place back before the peer can see the end, so a client that reconnects at once
    // is not counted twice.
    void handleTcp(int fd, const std::string &peer) {
        auto session = std::make_shared<TcpSession>();
        session->fd = fd;
        session->peer = peer;
        session->cap = limits.sessionQueueBytes;
        // If the writer thread cannot start, the place is returned here; the calling thread still
        // calls clientEnded().
        try {
            session->writer = startThread("Dorv API session", ThreadQos::utility, [session] { session->writeLoop(); });
        } catch (const std::exception &) {
            releasePlace(false, peer);
            ::close(fd);
            return;
        }
        {
            std::lock_guard guard(lock);
            // Listing the session makes it visible to the push thread and to quietSession().
            sessions.push_back(session);
        }
        // Sent before any command is read.
        session->send("VERSION OK 27.0.0.1");
        ApiRequest::LineSplitter splitter;
        auto lastLine = SteadyClock::now();
        bool open = true;
        while (open && !stopping.load()) {
            pollfd pfd{fd, POLLIN, 0};
            // Half-second polls let the loop notice stopping, a close by the writer or by
            // displacement, and idleness.
            const int ready = ::poll(&pfd, 1, 500);
            if (ready < 0 && errno != EINTR)
                break;
            if (ready <= 0) {
                bool subscribed;
                {
                    std::lock_guard guard(session->lock);
                    subscribed = session->tally || session->acts;
                    if (session->closed)
                        break;
                }
                // Only unsubscribed sessions time out; a session with a tally or acts subscription
                // stays open without sending any command.
                if (!subscribed && SteadyClock::now() - lastLine > std::chrono::duration<double>(limits.idleSeconds))
                    break;
                continue;
            }
            char buffer[4096];
            const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                break;
            std::vector<std::string> lines;
            splitter.feed(std::string_view(buffer, std::size_t(got)), lines);
            // Only whole lines reset the idle timer; partial bytes do not.
            if (!lines.empty())
                lastLine = SteadyClock::now();
            for (const auto &line : lines) {
                // A web page's request sent to this port: its body may hold commands; none of them runs.
                if (ApiRequest::looksLikeHttp(line)) {
                    open = false;
                    break;
                }
                // command() returns false only for QUIT, which ends the loop and drops any later
                // lines from the same read.
                if (!(open = command(*session, Utf8Scan::repaired(line))))
                    break;
            }
        }
        {
            std::lock_guard guard(lock);
            // Leaving the list first stops new pushes before the final drain.
            std::erase(sessions, session);
        }
        // Gives queued replies, such as QUIT's answer, up to 5 s to go out.
        session->drain(5);
        {
            std::lock_guard guard(lock);
            // A session displaced by admit() already had its place handed over, so it is not
            // returned twice.
            if (!session->placeGiven)
                givePlaceBack(false, peer);
        }
        session->close();
        // close() wakes writeLoop, which then returns, so the join does not wait on an empty
        // queue.
        session->writer.join();
        ::close(fd);
    }

    bool command(TcpSession &session, const std::string &line) {
        const ApiRequest::Command command = ApiRequest::splitCommand(line);
        // Lines with no verb are ignored and do not mark the session as heard.
        if (command.verb.empty())
            return true;
        // Bytes alone, or blank lines, do not keep a session from being quiet.
        session.heardAt.store(SteadyClock::now().time_since_epoch().count());
        // Subscription names match by prefix in any case, so "tally" and "TALLY2" both select
        // tally.
        std::string upperArgument = command.argument;
        for (char &c : upperArgument)
            if (c >= 'a' && c <= 'z')
                c = static_cast<char>(c - 'a' + 'A');
        const auto startsWith = [&](const char *prefix) { return upperArgument.rfind(prefix, 0) == 0; };
        const std::string &verb = command.verb;
        if (verb == "TALLY") {
            if (auto tally = onMain<std::string>(show.tally))
                session.send("TALLY OK " + *tally);
        } else if (verb == "SUBSCRIBE" || verb == "UNSUBSCRIBE") {
            const bool on = verb == "SUBSCRIBE";
            // A name starting with TALLY takes precedence over ACTS; any other name gets an error
            // line.
            const bool tally = startsWith("TALLY"), acts = !tally && startsWith("ACTS");
            if (!tally && !acts) {
                session.send(verb + " ER Unknown subscription");
                return true;
            }
            {
                std::lock_guard guard(session.lock);
                (tally ? session.tally : session.acts) = on;
            }
            session.send(verb + " OK " + (tally ? "TALLY" : "ACTS"));
            if (on) {
                // A late subscriber gets the current state at once, not only later changes.
                if (auto state =
                        onMain<std::pair<std::string, std::vector<std::pair<std::string, int>>>>(show.pushState)) {
                    if (tally)
                        session.send("TALLY OK " + state->first);
                    else
                        for (const auto &[key, value] : state->second)
                            session.send("ACTS OK " + key + " " + std::to_string(value));
                }
            }
        } else if (verb == "FUNCTION") {
            const std::string name = command.functionName;
            const ApiQuery params = ApiRequest::parseQuery(command.functionQuery);
            auto result = onMain<std::optional<std::string>>([this, name, params] { return show.run(name, params); });
            // Nothing is sent when the host stopped before the function ran.
            if (result)
                session.send(*result ? "FUNCTION ER " + **result : "FUNCTION OK " + name);
        } else if (verb == "XML") {
            if (auto xml = onMain<std::string>(show.xml)) {
                // Trailing whitespace is trimmed so the announced byte count matches the payload.
                // The payload goes out through queueBytes, which keeps its own line breaks.
                while (!xml->empty() && std::isspace(static_cast<unsigned char>(xml->back())))
                    xml->pop_back();
                session.queueBytes("XML " + std::to_string(xml->size()) + "\r\n" + *xml + "\r\n");
            }
        } else if (verb == "XMLTEXT") {
            // An over-long expression is refused before the XML is built.
            if (command.argument.size() > limits.xpathBytes) {
                session.send("XMLTEXT ER Expression too long");
            } else if (auto xml = onMain<std::string>(show.xml)) {
                const auto [text, ok] = VmixApiHost::xmlText(*xml, command.argument);
                session.send((ok ? "XMLTEXT OK " : "XMLTEXT ER ") + text);
            }
        } else if (verb == "ACTS") {
            std::string reply = "ACTS OK";
            // A bare ACTS, or one naming an unknown key, gets the reply without values.
            if (!command.argument.empty())
                if (auto state =
                        onMain<std::pair<std::string, std::vector<std::pair<std::string, int>>>>(show.pushState))
                    for (const auto &[key, value] : state->second)
                        if (key == command.argument) {
                            reply += " " + key + " " + std::to_string(value);
                            break;
                        }
            session.send(reply);
        } else if (verb == "QUIT") {
            session.send("QUIT OK Bye");
            return false;
        } else {
            session.send(verb + " ER Unknown command");
        }
        return true;
    }

    void pushLoop() {
        std::unique_lock guard(lock);
        while (!stopping.load()) {
            // Wakes every 100 ms, or at once when stop() notifies.
            pushWake.wait_for(guard, std::chrono::milliseconds(100), [&] { return stopping.load(); });
            if (stopping.load())
                return;
            // Copies the session list under the lock, then pushes without the lock, since push
            // waits for the main thread.
            const auto current = sessions;
            if (current.empty())
                continue;
            guard.unlock();
            push(current);
            guard.lock();
        }
    }

    void push(const std::vector<std::shared_ptr<TcpSession>> &current) {
        auto state = onMain<std::pair<std::string, std::vector<std::pair<std::string, int>>>>(show.pushState);
        if (!state)
            return;
        // Tally goes out only when its whole text differs from the last push.
        if (state->first != lastTally) {
            lastTally = state->first;
            for (const auto &session : current) {
                bool wants;
                {
                    std::lock_guard guard(session->lock);
                    wants = session->tally;
                }
                if (wants)
                    session->send("TALLY OK " + lastTally);
            }
        }
        std::vector<std::pair<std::string, int>> changed;
        for (const auto &[key, value] : state->second) {
            const auto found = lastActs.find(key);
            // An empty lastActs, as on the first push, makes every activator count as changed.
            if (lastActs.empty() || found == lastActs.end() || found->second != value)
                changed.emplace_back(key, value);
        }
        // Rebuilt from the full state, so a key that disappears is forgotten and counts as changed
        // if it returns.
        lastActs.clear();
        for (const auto &[key, value] : state->second)
            lastActs[key] = value;
        if (changed.empty())
            return;
        for (const auto &session : current) {
            bool wants;
            {
                std::lock_guard guard(session->lock);
                wants = session->acts;
            }
            if (wants)
                for (const auto &[key, value] : changed)
                    session->send("ACTS OK " + key + " " + std::to_string(value));
        }
    }
};

VmixApiHost::VmixApiHost(VmixShow show, VmixApiLimits limits) {
    // Initialises libxml2 before any thread uses it. This first Server never listens; it only
    // carries the show and limits over to start().
    xmlInitParser();
    server_ = std::make_shared<Server>();
    server_->show = std::move(show);
    server_->limits = limits;
}

VmixApiHost::~VmixApiHost() {
    stop();
}

void VmixApiHost::start(int httpPort, int tcpPort, bool onNetwork, const std::string &password) {
    stop();
    // A fresh server per run: threads of the previous run finish on their own copy.
    auto previous = server_;
    server_ = std::make_shared<Server>();
    server_->show = previous->show;
    server_->limits = previous->limits;
    Server &server = *server_;
    server.tcpPort = tcpPort;
    server.password = password;
    std::string failure;
    const int http = Server::listenOn(httpPort, onNetwork, failure);
    // The TCP listener is tried only after HTTP succeeded, so the failure text is the first one
    // met.
    const int tcp = http < 0 ? -1 : Server::listenOn(tcpPort, onNetwork, failure);
    if (http < 0 || tcp < 0 || ::pipe2(server.wakePipe, O_CLOEXEC) != 0) {
        if (http >= 0)
            ::close(http);
        if (tcp >= 0)
            ::close(tcp);
        // An empty failure means pipe2 failed, so errno still describes it.
        if (failure.empty())
            failure = systemError(errno);
        std::lock_guard guard(server.lock);
        // The error is kept in the new Server, which stays not listening with httpFd at -1.
        server.error = failure;
        Log::write(logFile, "API: " + failure);
        return;
    }
    server.httpFd = http;
    server.tcpFd = tcp;
    // alive is set before the threads start, so their main-thread work is run.
    server.alive->store(true);
    auto shared = server_;
    server.acceptThread = startThread("Dorv API accept", ThreadQos::utility, [shared] { shared->acceptLoop(); });
    server.pushThread = startThread("Dorv API push", ThreadQos::utility, [shared] { shared->pushLoop(); });
}

void VmixApiHost::stop() {
    if (!server_)
        return;
    Server &server = *server_;
    // Clearing alive keeps queued main-thread work from running, and stopping then ends every loop
    // and wait.
    server.alive->store(false);
    server.stopping.store(true);
    // The pipe exists only after a successful start; the write wakes the accept thread's poll.
    if (server.wakePipe[1] >= 0) {
        const char byte = 1;
        [[maybe_unused]] const ssize_t written = ::write(server.wakePipe[1], &byte, 1);
    }
    {
        std::lock_guard guard(server.lock);
        // Notified under the lock, so a thread between checking stopping and starting to wait
        // cannot miss the wake-up.
        server.pushWake.notify_all();
        server.checked.notify_all();
    }
    if (server.acceptThread.joinable())
        server.acceptThread.join();
    if (server.pushThread.joinable())
        server.pushThread.join();
    std::vector<std::shared_ptr<TcpSession>> sessions;
    {
        std::lock_guard guard(server.lock);
        // Closing the sessions wakes their threads, which then erase themselves from the now-empty
        // list.
        sessions.swap(server.sessions);
    }
    for (const auto &session : sessions)
        session->close();
    {
        // Connection threads end quickly once stopping is set; they keep the server alive if they do not.
        std::unique_lock guard(server.lock);
        // Waits at most 2 s. Threads still running after that keep their shared Server, and the
        // descriptors below are closed regardless.
        server.clientsDone.wait_for(guard, std::chrono::seconds(2), [&] { return server.clients == 0; });
    }
    // Each descriptor is set to -1, so a second stop() skips it and isListening() reports false.
    for (int *fd : {&server.httpFd, &server.tcpFd, &server.wakePipe[0], &server.wakePipe[1]})
        if (*fd >= 0) {
            ::close(*fd);
            *fd = -1;
        }
}

std::optional<std::string> VmixApiHost::error() const {
    // Reads the current Server only, since a restart replaces it along with its error.
    std::lock_guard guard(server_->lock);
    return server_->error;
}

bool VmixApiHost::isListening() const {
    std::lock_guard guard(server_->lock);
    return server_->httpFd >= 0 && !server_->stopping.load();
}

std::vector<std::string> VmixApiHost::localAddresses() {
    // Keeps each adapter address once, in the order it is first listed.
    std::vector<std::string> list;
    for (const auto &adapter : NetworkAdapters::list())
        if (std::find(list.begin(), list.end(), adapter.address) == list.end())
            list.push_back(adapter.address);
    return list;
}

} // namespace dorv
