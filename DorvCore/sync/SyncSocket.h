#pragma once
// Stateless IPv4 socket helpers of the sync code: dialling with a time-out, writing a whole buffer
// without ever raising SIGPIPE, waiting for and reading bytes, naming the peer, listing interfaces.
// No function closes a descriptor it did not open.
#include <netinet/in.h>

#include <atomic>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dorv {

struct InterfaceAddress {
    std::string address;                  // dotted IPv4
    std::optional<std::string> broadcast; // only on interfaces that have one
    bool operator==(const InterfaceAddress &) const = default;
};

namespace SyncSocket {
// Sets no-delay on a TCP socket (SIGPIPE is avoided per send on this platform). Failures are ignored.
void applyOptions(int fd);
// A dotted IPv4 address, else the first IPv4 address the resolver gives for the name; nothing otherwise.
std::optional<sockaddr_in> sockaddr4(const std::string &host, int port);
// A connected blocking TCP socket; throws SyncError "Endereço inválido: <host>", "Sem resposta." or the
// system's text. No descriptor is left open on failure. A set `cancel` ends the wait within about 50 ms
// with "Cancelado.".
int connect(const std::string &host, int port, int timeoutMs, const std::atomic<bool> *cancel = nullptr);
// True when every byte was written (also for nothing to write).
bool sendAll(int fd, std::string_view bytes);
bool sendAll(int fd, const char *start, const char *end);
// Waits up to timeoutMs: above 0 bytes read, 0 peer closed, -1 nothing yet, -2 the socket failed.
long receive(int fd, void *buffer, std::size_t size, int timeoutMs);
// The peer's dotted IPv4 address, or "?".
std::string remoteAddress(int fd);
// The up, non-loopback IPv4 addresses, one entry per address, in the system's order.
std::vector<InterfaceAddress> interfaces();
// The addresses of interfaces(), duplicates removed.
std::vector<std::string> localAddresses();
// Dotted text of an IPv4 address.
std::string addressText(const in_addr &address);
} // namespace SyncSocket

// Names the calling thread; the kernel keeps 15 bytes, so longer names are cut there.
void nameSyncThread(const std::string &name);

} // namespace dorv
