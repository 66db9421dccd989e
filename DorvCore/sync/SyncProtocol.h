#pragma once
// The constants of the sync protocol, the periods and time-outs of the engine, and the clock and log
// interfaces through which every sync component reads time and writes its log.
#include <cstdint>
#include <string>
#include <string_view>

namespace dorv {

namespace SyncProtocol {
inline constexpr int version = 1;                    // sent as "Protocol" in every Hello
inline constexpr int minVersion = 1;                 // the oldest version still accepted
inline constexpr std::string_view magic = "KVZSYNC"; // "Magic" of every discovery beacon
inline constexpr int defaultPort = 48761;            // TCP: control and file connections
inline constexpr int defaultDiscoveryPort = 48760;   // UDP: discovery beacons
inline constexpr std::int64_t maxJsonFrame = 16 * 1024 * 1024;
inline constexpr std::int64_t chunkSize = 256 * 1024; // one data block of a file copy
// Largest frame accepted from a peer that has not yet been admitted: a Hello, an Auth or a refusal
// fit many times over, and an unknown peer cannot make us buffer megabytes.
inline constexpr std::int64_t maxHandshakeFrame = 64 * 1024;
// Largest discovery datagram read whole; a UDP datagram is never longer.
inline constexpr std::size_t beaconBufferSize = 64 * 1024;
inline constexpr std::string_view platformMac = "MacOS";
inline constexpr std::string_view platformWindows = "Windows";
inline constexpr std::string_view platformLinux = "Linux";
// What this edition puts in its Hello, its beacons and its identity.
inline constexpr std::string_view platformThis = platformLinux;
} // namespace SyncProtocol

// The engine's periods and time-outs, in milliseconds. A value: each holder keeps its own copy.
struct SyncTimings {
    double tickMs = 50;
    double beaconIntervalMs = 1000;
    double peerExpiryMs = 5000; // a silent peer is dropped after six times this
    double pingIntervalMs = 250;
    double linkTimeoutMs = 1250;
    double helloTimeoutMs = 3000;
    double consentTimeoutMs = 60000;
    double swapTimeoutMs = 2000;
    double handoverTimeoutMs = 5000;
    double liveKeyframeMs = 5000;               // carried, not read
    double positionIntervalMs = 250;            // carried, not read
    double compositionPositionIntervalMs = 100; // carried, not read
    double slaveStatusMs = 1000;
    double rejoinDialDelayMs = 3000;
    double redialMs = 1000;
    double featureRedialMs = 10000;

    static const SyncTimings defaults;
    bool operator==(const SyncTimings &) const = default;
};
inline const SyncTimings SyncTimings::defaults{};

// Milliseconds that never run backwards and ignore wall-clock changes; arbitrary origin.
class MonotonicClock {
public:
    virtual ~MonotonicClock() = default;
    virtual double nowMs() const = 0;
};

// The machine's monotonic clock (the same time base as Clock).
class SystemMonotonicClock final : public MonotonicClock {
public:
    double nowMs() const override;
    static SystemMonotonicClock &shared();
};

// Where sync components write their log lines. Implementations are safe on any thread.
class SyncLog {
public:
    virtual ~SyncLog() = default;
    virtual void write(const std::string &line) = 0;
};

class NullSyncLog final : public SyncLog {
public:
    void write(const std::string &) override {}
    static NullSyncLog &shared();
};

} // namespace dorv
