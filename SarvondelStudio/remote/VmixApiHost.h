#pragma once
// The server of the HTTP/TCP control API: an HTTP port answering one request per connection and a TCP
// port speaking a line protocol, with a 100 ms push of tally and activator changes to subscribed TCP
// sessions. Everything that reads or changes the show runs on the main thread: connection threads hand
// their work there and wait. Listens on this computer only unless the network is allowed.
//
// Against web pages: HTTP requests that a page's script may have made, or that name another host, are
// refused; a TCP session that sends an HTTP request line or header is closed before anything runs. With a
// password every HTTP request must carry it (HTTP Basic) and the TCP port, which has no way to carry one,
// serves this computer only.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace dorv {

// Request parameters; names are stored in lower case.
using ApiQuery = std::map<std::string, std::string>;

// What the host needs of the show; every function is called on the main thread.
struct VmixShow {
    std::function<std::string()> xml;
    std::function<std::string()> tally;
    std::function<std::optional<std::string>(const std::string &name, const ApiQuery &params)> run;
    // The tally and the activator list from one snapshot, for the push and the ACTS command.
    std::function<std::pair<std::string, std::vector<std::pair<std::string, int>>>()> pushState;
};

// Connections from one address may take half of the places of their kind.
struct VmixApiLimits {
    int httpConnections = 32;
    // Of the HTTP places, those that only this computer (a loopback address) may take: whatever the
    // network holds, the operator's own computer is answered.
    int httpLoopbackPlaces = 8;
    int tcpSessions = 16;
    double headSeconds = 5;
    // A TCP session without a subscription and without a complete line this long is closed.
    double idleSeconds = 600;
    // A TCP session that sent no whole command this long gives its place to a new session when the caps
    // are reached.
    double quietSeconds = 30;
    // Wrong passwords from one address: after this many, each further answer to that address waits,
    // twice as long after every further failure, up to the longest wait; the right password ends it. The
    // requests of one address are checked one after the other, so its waits do not overlap.
    int freeGuesses = 3;
    double guessDelaySeconds = 0.25;
    double longestGuessDelaySeconds = 4;
    std::size_t sessionQueueBytes = 1 << 20;
    std::size_t xpathBytes = 4096;
};

class VmixApiHost {
public:
    explicit VmixApiHost(VmixShow show, VmixApiLimits limits = {});
    ~VmixApiHost();
    VmixApiHost(const VmixApiHost &) = delete;
    VmixApiHost &operator=(const VmixApiHost &) = delete;

    // Stops what runs, then listens on both ports (127.0.0.1, or every IPv4 address when
    // `onNetwork`). A non-empty `password` is asked of every HTTP request. Never throws; a failure is
    // kept in error().
    void start(int httpPort, int tcpPort, bool onNetwork, const std::string &password = {});
    // Closes the listeners and the TCP sessions; safe when nothing runs. Main thread.
    void stop();
    std::optional<std::string> error() const;
    bool isListening() const;

    // This computer's IPv4 addresses (up, running, not loopback), for the status line.
    static std::vector<std::string> localAddresses();
    // An XPath 1.0 expression over an XML text: the text of the first node found (empty when none), a
    // number or truth value as text, or the error text (second = false). An expression nested too deeply
    // or that takes too many steps over the document ends with an error, so it takes at most a moment.
    static std::pair<std::string, bool> xmlText(const std::string &xml, const std::string &expression);

    // The listeners, the accept and push threads and the open connections of one run, shared with those
    // threads so that they outlive a stop.
    struct Server;

private:
    std::shared_ptr<Server> server_;
};

} // namespace dorv
