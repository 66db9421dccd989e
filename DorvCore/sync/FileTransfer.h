#pragma once
// The file channel of the sync: the master's file server, the slave's file client with its partial
// file and check by content key, the rate limit the server applies while the show is on air, and the
// progress record of one copy.
//
// One copy: the slave sends "FileRequest" {Path, Key, Offset}; the master answers "FileError" {Reason},
// or "FileStart" {Path, Size, Offset}, data frames of at most 256 KiB in increasing offset order from
// Offset to Size, and "FileEnd" {Size}. The slave writes into "<target>.dorvpart", resumes from it at
// whole MiB, and renames it over the target once its key checks out.
#include "DorvCore/sync/FramedSocket.h"
#include "DorvCore/sync/SyncProtocol.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace dorv {

// Bytes that may pass at full speed after an idle time, then a steady rate. No lock: one connection's.
class TokenBucket {
public:
    static constexpr double defaultBurst = 4 * 1024 * 1024;

    // `clock` must outlive the bucket.
    explicit TokenBucket(const MonotonicClock &clock);

    // Takes `bytes` and gives the milliseconds to wait before sending them (0 when none). The debt of a
    // take carries over to the next one. With no rate (0 or less) it only notes the time.
    double take(std::int64_t bytes);

    double bytesPerSecond = 0; // 0 or less: no limit
    double tokens() const { return tokens_; }
    double last() const { return last_; }
    double burst() const { return burst_; }

private:
    const MonotonicClock &clock_;
    double tokens_ = 0;
    double last_;
    double burst_ = defaultBurst;
};

// The progress of one media file the slave must copy. The copy worker writes size, received and done
// while the engine reads them, so those are atomic; remotePath and name are set at creation, error and
// active belong to the engine's thread.
class TransferInfo {
public:
    TransferInfo(std::string remotePath, std::string name, std::int64_t size);
    TransferInfo(const TransferInfo &other);
    TransferInfo &operator=(const TransferInfo &other);

    std::string remotePath; // the master's path of the file
    std::string name;       // the master's file name
    std::atomic<std::int64_t> size;
    std::atomic<std::int64_t> received{0};
    std::optional<std::string> error; // the last failure's text, cleared when a copy starts
    std::atomic<bool> done{false};
    std::atomic<bool> active{false};

    // Received as a share of size, 0 to 100; for a size of 0, 100 once done.
    double percent() const;
    // A snapshot of every field.
    TransferInfo copy() const { return *this; }
};

namespace FileServer {
// The master's side of one file connection (its opening exchange done): answers requests one after
// another until the connection breaks, stays idle for 10 minutes, sends something other than a request
// frame, or `running` turns false. `resolve` maps a requested path to the local file to serve (nothing
// when the path is not one this computer offers); only that file is opened, read-only, and only a
// regular file is served. `rate` gives the current limit in bytes per second (0 or less: none). Writes
// one log line per file sent. Never throws and never closes the connection.
void serve(FramedSocket &socket, const std::function<std::optional<std::string>(const std::string &)> &resolve,
           const std::function<double()> &rate, const MonotonicClock &clock, SyncLog &log,
           const std::function<bool()> &running);
} // namespace FileServer

namespace FileClient {
// The slave's side of one copy: requests `remotePath` (expected to have content `key`, when known) and
// writes it to `target`, which must lie inside `folder`; resumes from "<target>.dorvpart". Gives the
// key of the received file once it is in place. Throws SyncError with the operator's text on any
// failure; the partial file stays for the next attempt except when its key was wrong. `keepGoing`
// turning false cancels. Does not close the connection.
std::string fetch(FramedSocket &socket, const std::string &remotePath, const std::optional<std::string> &key,
                  const std::string &folder, const std::string &target, TransferInfo &info,
                  const std::function<bool()> &keepGoing);
} // namespace FileClient

} // namespace dorv
