#include "SarvondelStudio/encoding/EncodeClock.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <numbers>

namespace dorv {

namespace {

constexpr std::int64_t openEnd = std::numeric_limits<std::int64_t>::max();

// A picture is written in the next place while it was made between `earliest` and `latest` periods after
// that place's start: the times pictures come at wobble, and a picture that flipped between two places would
// be left out and repeated in turn. Steady pictures sit in the middle, so the first picture of a cut and
// the sound of the cut lie within a period of each other.
constexpr double earliest = 0, latest = 1.5, steady = 0.75;

} // namespace

EncodeClock::EncodeClock(double framesPerSecond) : framesPerSecond_(framesPerSecond > 0 ? framesPerSecond : 30) {}

std::int64_t EncodeClock::framesAt(double pictures) const {
    return std::llround(pictures * sampleRate / framesPerSecond_);
}

EncodeClock::PicturePlace EncodeClock::placePicture(double madeAt, double now, double handedAt) {
    std::lock_guard guard(lock_);
    if (stretches_.empty()) {
        stretches_.push_back({-std::numeric_limits<double>::infinity(), madeAt - steady / framesPerSecond_, openEnd});
        lastAt_ = madeAt;
        return {false, 0, 0};
    }
    // A producer at its ticks hands a picture a period after the one before, give or take the wobble of the
    // stamps; one catching up hands them closer together, on a busy machine up to most of a period apart.
    const bool crowded = madeAt - lastAt_ < 0.9 / framesPerSecond_;
    lastAt_ = madeAt;
    Stretch &current = stretches_.back();
    const double made = (madeAt - current.origin) * framesPerSecond_ - double(pictures_);
    // Against where the steady pictures of the stretch sit: every picture follows their grid, and one that
    // comes near the edge of the window (after a hold, or from a producer catching up) does not take the
    // place a period before or after the one a steady picture of its moment would take.
    const double late = made - drift_;
    const double at = double(pictures_) + late - steady;
    const bool behind = made > maxLagSeconds * framesPerSecond_ || now - handedAt >= behindSeconds;
    behind_ = behind;
    const auto soundAt = double(soundFrames_);
    // Its sound is gone: left out with it.
    if (madeAt < soundLostBefore_ && (madeAt - current.origin) * sampleRate > soundAt)
        return {true, 0, at, false};
    if (late < earliest)
        return {true, 0, at, false};
    if (late < latest) {
        // Of the pictures a producer catching up hands, the first near the middle of a place takes it rather
        // than the first that fits, so each place shows what a steady picture would and a cut among them
        // comes where the mixer made it, not a period later.
        if (crowded && late < steady - 0.25)
            return {true, 0, at, false};
        // Where within a period the steady pictures sit: a mean of turns, so wobble across the edge of a
        // period does not pull it to the middle.
        const double turn = 2 * std::numbers::pi * (made - steady);
        cosine_ += (std::cos(turn) - cosine_) / 8;
        sine_ += (std::sin(turn) - sine_) / 8;
        drift_ = std::atan2(sine_, cosine_) / (2 * std::numbers::pi);
        return {false, 0, at};
    }
    // The encoder is behind: rather than fill the places up to this picture, the timeline leaves out time
    // the sound has not reached yet, from where the sound stands on. It leaves out whole periods and what
    // the steady pictures drifted from the middle of their places, as many periods as bring this picture
    // nearest the middle of its place without leaving out sound already written: the pictures after it sit
    // in the middle of their places and meet their sound as steady pictures do, a cut after the time left
    // out as a cut before it. (Time left out up to the picture itself would put the pictures and the sound
    // apart by what the sound stood short of a steady picture, up to a period, for as long as the stretch
    // lasts.) The sound goes on where it stands with what was made from the end of the time left out on.
    // Where the sound stands, or where the pictures in the pipe end when the sound lags behind them: those
    // pictures keep the sound of their own moments.
    const double cutAt = std::max(soundAt, double(framesAt(double(pictures_))));
    const double sound = cutAt * framesPerSecond_ / sampleRate - double(pictures_);
    double whole = std::min(std::floor(late + 0.5 - steady), std::floor(late - sound));
    if (behind && whole + drift_ > 0) {
        // Sound the sound feeder let go of has no place either: the time left out reaches at least to where
        // the sound kept begins, whole periods on, or the sound would go on after a silence of up to a
        // period. A picture whose place that leaves out goes with it.
        const double kept = (soundLostBefore_ - current.origin - cutAt / sampleRate) * framesPerSecond_ - drift_;
        whole = std::max(whole, std::ceil(kept));
        const double shift = (whole + drift_) / framesPerSecond_;
        current.end = std::llround(cutAt);
        stretches_.push_back({current.origin + cutAt / sampleRate + shift, current.origin + shift, openEnd});
        drift_ = 0;
        cosine_ = 1;
        sine_ = 0;
        const double placed = late - whole;
        if (placed < earliest)
            return {true, 0, double(pictures_) + placed - steady, true};
        return {false, placed < latest ? 0 : std::int64_t(std::floor(placed + 0.5 - steady)),
                double(pictures_) + placed - steady, true};
    }
    return {false, std::int64_t(std::floor(late + 0.5 - steady)), at};
}

void EncodeClock::pictureEntering() {
    {
        std::lock_guard guard(lock_);
        ++pictures_;
    }
    covered_.notify_all();
}

std::int64_t EncodeClock::coveredFrames() const {
    std::lock_guard guard(lock_);
    return framesAt(double(pictures_));
}

std::int64_t EncodeClock::soundLimit() const {
    std::lock_guard guard(lock_);
    return framesAt(double(pictures_)) + (behind_ ? 0 : soundLead);
}

std::optional<EncodeClock::SoundPlace> EncodeClock::soundPlace(double madeAt) {
    std::lock_guard guard(lock_);
    if (stretches_.empty())
        return std::nullopt;
    // Stretches before the one the sound has reached are done with.
    while (stretches_.size() > 1 && stretches_[1].from <= madeAt)
        stretches_.pop_front();
    const Stretch &stretch = stretches_.front();
    return SoundPlace{std::llround((madeAt - stretch.origin) * sampleRate), stretch.end};
}

void EncodeClock::soundEntering(std::int64_t frame) {
    std::lock_guard guard(lock_);
    soundFrames_ = std::max(soundFrames_, frame);
}

void EncodeClock::soundLost(double madeAt) {
    std::lock_guard guard(lock_);
    soundLostBefore_ = std::max(soundLostBefore_, madeAt);
}

void EncodeClock::waitForCover(std::int64_t frames, double seconds) const {
    std::unique_lock guard(lock_);
    covered_.wait_for(guard, std::chrono::duration<double>(seconds),
                      [&] { return framesAt(double(pictures_)) > frames; });
}

} // namespace dorv
