/*
 * Runs one accept thread that polls the listening socket and counts each accepted connection
 * against an overall and a per-address limit kept in a Shared block. Admitted sockets go to the
 * owner's handler on a thread of the SyncThreads group. The Shared block is held through a
 * shared_ptr, so handshake threads that outlive the listener can still give back their count,
 * which also wakes waitIdle. start opens the socket and the thread; dispose ends the loop, which
 * closes the listening socket itself.
 */
#include "DorvCore/sync/SyncListener.h"

#include "DorvCore/sync/SyncError.h"
#include "DorvCore/sync/SyncSocket.h"
#include "DorvCore/sync/SyncThreads.h"

#include <arpa/inet.h>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <system_error>

namespace dorv {

// What the handshake threads share with the listener; they may outlive it.
struct SyncListener::Shared {
    // Guards every field below, the owner's callbacks included, since setters, the accept thread
    // and the handshake threads all reach them.
    mutable std::mutex mutex;
    mutable std::condition_variable idle;
    // Running handshakes overall and per peer address; an address's entry is erased once its count
    // falls to zero.
    int total = 0;
    std::map<std::string, int> perAddress;
    std::function<void(int, const std::string &)> onAccept;
    std::function<bool(const std::string &)> admit;
    std::function<bool(const std::string &)> favored;
};

// With no group given the listener makes one of its own.
SyncListener::SyncListener(int port, std::shared_ptr<SyncThreads> threads)
    : port_(port), shared_(std::make_shared<Shared>()),
      threads_(threads ? std::move(threads) : std::make_shared<SyncThreads>()) {}

// The accept thread uses `this`, so it must be joined before the members go.
SyncListener::~SyncListener() {
    dispose();
}

void SyncListener::setOnAccept(std::function<void(int, const std::string &)> handler) {
    std::lock_guard lock(shared_->mutex);
    shared_->onAccept = std::move(handler);
}

void SyncListener::setAdmit(std::function<bool(const std::string &)> admit) {
    std::lock_guard lock(shared_->mutex);
    shared_->admit = std::move(admit);
}

void SyncListener::setFavored(std::function<bool(const std::string &)> favored) {
    std::lock_guard lock(shared_->mutex);
    shared_->favored = std::move(favored);
}

void SyncListener::start() {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        char buffer[256];
        throw SyncError(strerror_r(errno, buffer, sizeof buffer));
    }
    // SO_REUSEADDR lets the port be bound again while connections of an earlier run linger in
    // TIME_WAIT; a failure here is ignored.
    int one = 1;
    (void)setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(std::uint16_t(port_));
    // Up to 16 connections may wait in the kernel's queue before accept takes them.
    if (::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0 || ::listen(fd, 16) != 0) {
        int error = errno;
        ::close(fd);
        char buffer[256];
        throw SyncError(error == EADDRINUSE ? std::string("porta em uso")
                                            : std::string(strerror_r(error, buffer, sizeof buffer)));
    }
    sockaddr_in bound{};
    socklen_t length = sizeof bound;
    // With port 0 the system picked the port; reading it back makes port() report the real one.
    if (getsockname(fd, reinterpret_cast<sockaddr *>(&bound), &length) == 0)
        port_ = ntohs(bound.sin_port);
    fd_ = fd;
    // Set before the thread starts, or acceptLoop would see false and end at once.
    running_.setWrapped(true);
    thread_ = std::thread([this] {
        nameSyncThread("Dorv sync listen");
        acceptLoop();
    });
}

void SyncListener::dispose() {
    running_.setWrapped(false);
    // The join is skipped when dispose runs on the accept thread itself, where joining would fail.
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id())
        thread_.join();
}

int SyncListener::handshakes() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->total;
}

bool SyncListener::waitIdle(int timeoutMs) const {
    std::unique_lock lock(shared_->mutex);
    // The predicate guards against spurious wake-ups; release notifies after each handshake ends.
    return shared_->idle.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return shared_->total == 0; });
}

void SyncListener::acceptLoop() {
    while (running_.wrapped()) {
        pollfd waiting{fd_, POLLIN, 0};
        // The 200 ms poll bounds how long the loop takes to notice dispose; a time-out or a poll
        // error just goes round again.
        if (::poll(&waiting, 1, 200) <= 0)
            continue;
        sockaddr_in peer{};
        socklen_t length = sizeof peer;
        int client = ::accept4(fd_, reinterpret_cast<sockaddr *>(&peer), &length, SOCK_CLOEXEC);
        if (client < 0) {
            // Out of descriptors or memory, the waiting connection stays ready and the poll answers at
            // once: wait a moment for some to be given back instead of spinning.
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
                std::this_thread::sleep_for(std::chrono::milliseconds(exhaustedPauseMs));
            continue;
        }
        SyncSocket::applyOptions(client);
        std::string address = SyncSocket::addressText(peer.sin_addr);

        // Copies taken under the lock let the callbacks run without the mutex held, and a later
        // setter leaves this connection's handler unchanged.
        std::function<void(int, const std::string &)> handler;
        std::function<bool(const std::string &)> admit;
        std::function<bool(const std::string &)> favored;
        bool full;
        {
            std::lock_guard lock(shared_->mutex);
            favored = shared_->favored;
            full = shared_->total >= maxHandshakes;
        }
        // favored is asked only when the overall limit is reached, and outside the lock.
        const bool exempt = full && favored && favored(address);
        bool room;
        {
            std::lock_guard lock(shared_->mutex);
            handler = shared_->onAccept;
            admit = shared_->admit;
            // The total is read again under this lock because it may have changed since. Example:
            // 16 running and the favoured address holding 3 gives room (3 < 4); holding 4 gives
            // none.
            room = (exempt || shared_->total < maxHandshakes) && shared_->perAddress[address] < maxHandshakesPerAddress;
            // operator[] adds a zero entry for a new address; erasing it when the connection is
            // turned away keeps idle addresses out of the map.
            if (shared_->perAddress[address] == 0 && !room)
                shared_->perAddress.erase(address);
        }
        // admit is asked last and outside the lock; any refusal closes the socket without counting
        // it.
        if (!handler || !room || (admit && !admit(address))) {
            ::close(client);
            continue;
        }
        {
            // Counted before the thread starts, so the next accept already sees this handshake.
            std::lock_guard lock(shared_->mutex);
            ++shared_->total;
            ++shared_->perAddress[address];
        }
        // Gives back one place overall and one for the address, then wakes waitIdle.
        auto release = [](Shared &shared, const std::string &from) {
            std::lock_guard lock(shared.mutex);
            --shared.total;
            if (--shared.perAddress[from] <= 0)
                shared.perAddress.erase(from);
            shared.idle.notify_all();
        };
        // The thread holds the Shared block and its own copy of the handler, so it stays valid
        // after the listener is gone.
        const bool started = threads_->start("Dorv sync hello", [shared = shared_, handler, client, address, release] {
            try {
                handler(client, address);
            } catch (...) {
                // The handler owns the socket; a failure of its own ends only this handshake.
            }
            release(*shared, address);
        });
        // The thread never ran, so its count is given back here.
        if (!started) {
            // No thread to be had, or the owner stopping: this connection is turned away.
            ::close(client);
            release(*shared_, address);
        }
    }
    ::close(fd_);
    // Marks the listening socket as closed once the loop has ended.
    fd_ = -1;
}

} // namespace dorv
