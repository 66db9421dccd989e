#include "SarvondelStudio/encoding/EncodeClock.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace dorv {

namespace {

// Pictures kept beyond the one the sound has reached: far more than the video feeder's queue holds.
constexpr std::size_t maxPictures = 1200;

} // namespace

EncodeClock::EncodeClock(double framesPerSecond) : framesPerSecond_(framesPerSecond > 0 ? framesPerSecond : 30) {}

std::int64_t EncodeClock::framesAt(std::int64_t pictures) const {
    return std::llround(double(pictures) * sampleRate / framesPerSecond_);
}

void EncodeClock::pictureWritten(double madeAt) {
    {
        std::lock_guard guard(lock_);
        pictures_.push_back({madeAt, written_});
        if (pictures_.size() > maxPictures)
            pictures_.pop_front();
        ++written_;
    }
    covered_.notify_all();
}

void EncodeClock::pictureRepeated() {
    {
        std::lock_guard guard(lock_);
        ++written_;
    }
    covered_.notify_all();
}

std::int64_t EncodeClock::coveredFrames() const {
    std::lock_guard guard(lock_);
    return framesAt(written_);
}

std::optional<EncodeClock::SoundPlace> EncodeClock::soundPlace(double madeAt) {
    std::lock_guard guard(lock_);
    if (pictures_.empty())
        return std::nullopt;
    // The last picture made at or before the sound; sound older than every kept picture is placed
    // from the oldest (it lies before the timeline's start or before what the sound has reached).
    std::size_t next = pictures_.size();
    while (next > 0 && pictures_[next - 1].madeAt > madeAt)
        --next;
    std::size_t at = std::max<std::size_t>(next, 1) - 1;
    // Pictures handed out together (a producer catching up) stand for one moment: the sound runs on from
    // the first of them over all their places.
    const double together = 0.25 / framesPerSecond_;
    while (at > 0 && pictures_[at].madeAt - pictures_[at - 1].madeAt < together)
        --at;
    pictures_.erase(pictures_.begin(), pictures_.begin() + std::ptrdiff_t(at));
    next -= std::min(next, at);
    const Picture &picture = pictures_.front();
    SoundPlace place{framesAt(picture.place) + std::llround((madeAt - picture.madeAt) * sampleRate), true};
    // Sound reaching the next picture's place belongs to time between two pictures that none shows.
    if (next < pictures_.size() && next > 0 && place.frame >= framesAt(pictures_[next].place))
        place.shown = false;
    return place;
}

void EncodeClock::waitForCover(std::int64_t frames, double seconds) const {
    std::unique_lock guard(lock_);
    covered_.wait_for(guard, std::chrono::duration<double>(seconds), [&] { return framesAt(written_) > frames; });
}

} // namespace dorv
