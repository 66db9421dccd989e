#pragma once
// Accepts the TCP connections partners open on the sync port. One accept thread; each accepted socket
// gets a short-lived thread of its own, in the owner's thread group, on which the owner's handler runs,
// so a slow handshake never delays the next accept. Connections that arrive while too many handshakes run, overall or
// from one address, or from an address the owner refuses, are closed at accept without a thread; an address
// the owner favours is kept out by its own limit only.
#include "DorvCore/util/UnfairLock.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace dorv {

class SyncThreads;

class SyncListener {
public:
    static constexpr int maxHandshakes = 16; // "Dorv sync hello" threads at once
    static constexpr int maxHandshakesPerAddress = 4;
    // The pause after an accept that failed for lack of descriptors or memory.
    static constexpr int exhaustedPauseMs = 100;

    // Port 0 lets the system choose; port() tells the bound port after start(). The handshake threads
    // run in `threads` (a group of the listener's own, joined when it goes, when none is given).
    explicit SyncListener(int port, std::shared_ptr<SyncThreads> threads = nullptr);
    ~SyncListener();
    SyncListener(const SyncListener &) = delete;
    SyncListener &operator=(const SyncListener &) = delete;

    // Binds every local IPv4 address; throws SyncError "porta em uso" or the system's text, leaving no
    // socket open.
    void start();
    // Stops accepting: the listening socket is closed and the accept thread ended when this returns.
    // Connections accepted before are not affected.
    void dispose();
    int port() const { return port_; }
    // Handshake threads running now.
    int handshakes() const;
    // Waits until no handshake thread runs; false on time-out.
    bool waitIdle(int timeoutMs) const;

    // Owns the accepted socket from the call on; runs on that socket's own thread. Read at every accept.
    void setOnAccept(std::function<void(int fd, const std::string &address)> handler);
    // Asked at every accept with the peer's address; false closes the socket at once.
    void setAdmit(std::function<bool(const std::string &address)> admit);
    // Asked at every accept that finds the handshakes at their overall limit: true lets the address in
    // all the same (its own limit still holds), so strangers holding every place cannot keep it out.
    void setFavored(std::function<bool(const std::string &address)> favored);

private:
    struct Shared;
    void acceptLoop();

    int fd_ = -1;
    int port_;
    Locked<bool> running_{false};
    std::thread thread_;
    std::shared_ptr<Shared> shared_;
    std::shared_ptr<SyncThreads> threads_;
};

} // namespace dorv
