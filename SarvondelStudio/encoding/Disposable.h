#pragma once
#include <cstddef>
#include <system_error>

namespace dorv {

// A feeder of one encode: `dispose()` stops producing, detaches from the source and releases the writer
// thread. Called once by the owner when the encode stops; a second call does no harm.
class Disposable {
public:
    virtual ~Disposable() = default;
    virtual void dispose() = 0;
};

// The byte writer both pipe feeders share: writes everything, repeating writes interrupted by a signal.
// A write of 0 bytes fails with EPIPE; any other failure with its errno. A count of 0 succeeds at once.
std::error_code feederWriteAll(int fd, const void *bytes, std::ptrdiff_t count);

} // namespace dorv
