#pragma once
// The server of the HTTP/TCP control API: an HTTP port answering one request per connection and a TCP
// port speaking a line protocol, with a 100 ms push of tally and activator changes to subscribed TCP
// sessions. Everything that reads or changes the show runs on the main thread: connection threads hand
// their work there and wait. Listens on this computer only unless the network is allowed.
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

struct VmixApiLimits {
    int httpConnections = 32;
    int tcpSessions = 16;
    double headSeconds = 5;
    double idleSeconds = 600; // a TCP session without a subscription and without a complete line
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
    // `onNetwork`). Never throws; a failure is kept in error().
    void start(int httpPort, int tcpPort, bool onNetwork);
    // Closes the listeners and the TCP sessions; safe when nothing runs. Main thread.
    void stop();
    std::optional<std::string> error() const;
    bool isListening() const;

    // This computer's IPv4 addresses (up, running, not loopback), for the status line.
    static std::vector<std::string> localAddresses();
    // An XPath 1.0 expression over an XML text: the text of the first node found (empty when none), a
    // number or truth value as text, or the error text (second = false).
    static std::pair<std::string, bool> xmlText(const std::string &xml, const std::string &expression);

    struct Core;

private:
    std::shared_ptr<Core> core_;
};

} // namespace dorv
