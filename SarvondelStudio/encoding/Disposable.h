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
    // The clean end of an encode: stops producing, writes what is still queued and closes the feeder's end
    // of the pipe, waiting at most `seconds` for that; then as `dispose`. A feeder without a queue disposes.
    virtual void finish(double seconds) {
        (void)seconds;
        dispose();
    }
};

// The byte writer both pipe feeders share: writes everything, repeating writes interrupted by a signal.
// A write of 0 bytes fails with EPIPE; any other failure with its errno. A count of 0 succeeds at once.
std::error_code feederWriteAll(int fd, const void *bytes, std::ptrdiff_t count);

} // namespace dorv
