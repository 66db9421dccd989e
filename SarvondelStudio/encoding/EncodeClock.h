#pragma once
// The one clock the picture and the sound of an encode are fed to. ffmpeg places both by count (a picture
// per frame period, a sample per 1/48000 s), so a picture the video feeder had to drop shortens the
// picture's timeline: the sound must lose the same time, or it falls behind the picture for good. The
// video feeder tells the clock when its first picture came and how many pictures it owes; the sound
// feeder asks where a block made at a given moment belongs and drops or pads sound to put it there.
// Any thread.
#include <cstdint>
#include <mutex>
#include <optional>

namespace dorv {

class EncodeClock {
public:
    // `framesPerSecond`: the rate at which the encode's input counts pictures.
    explicit EncodeClock(double framesPerSecond);

    // The first picture's arrival (seconds of `Clock::seconds()`); later calls change nothing.
    void pictureStarted(double at);
    // The pictures dropped and not yet written again, as the video feeder writes.
    void picturesOwed(std::int64_t frames);

    // The encoder runs: from now on sound follows the picture. While ffmpeg still opens its inputs it
    // reads one and waits for the other, so sound must flow then however many pictures are owed.
    void encoding();

    // Seconds into the encode's timeline where sound made at `at` belongs: the time since the first
    // picture, less the time the picture has lost. None before `encoding()`.
    std::optional<double> soundPosition(double at) const;

private:
    const double framesPerSecond_;
    mutable std::mutex lock_;
    std::optional<double> start_;
    std::int64_t owed_ = 0;
    bool encoding_ = false;
};

} // namespace dorv
