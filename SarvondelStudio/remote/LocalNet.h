#pragma once
// This computer's IPv4 addresses as the system lists them now, for the remote-control servers: which
// sender is the computer itself, which Host names it, which address is a broadcast. Safe from any thread.
#include <cstdint>
#include <set>

namespace dorv {

struct LocalNet {
    std::set<std::uint32_t> addresses{0x7F000001u}; // host byte order; 127.0.0.1 always
    std::set<std::uint32_t> broadcasts;             // of the interfaces that have one

    // Every interface that is up; only 127.0.0.1 when the list cannot be read.
    static LocalNet read();
};

} // namespace dorv
