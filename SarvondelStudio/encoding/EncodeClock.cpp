#include "SarvondelStudio/encoding/EncodeClock.h"

namespace dorv {

EncodeClock::EncodeClock(double framesPerSecond) : framesPerSecond_(framesPerSecond > 0 ? framesPerSecond : 30) {}

void EncodeClock::pictureStarted(double at) {
    std::lock_guard guard(lock_);
    if (!start_)
        start_ = at;
}

void EncodeClock::picturesOwed(std::int64_t frames) {
    std::lock_guard guard(lock_);
    owed_ = frames;
}

void EncodeClock::encoding() {
    std::lock_guard guard(lock_);
    encoding_ = true;
}

std::optional<double> EncodeClock::soundPosition(double at) const {
    std::lock_guard guard(lock_);
    if (!start_ || !encoding_)
        return std::nullopt;
    return at - *start_ - double(owed_) / framesPerSecond_;
}

} // namespace dorv
