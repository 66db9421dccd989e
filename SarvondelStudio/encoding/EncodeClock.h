#pragma once
// The one timeline the picture and the sound of an encode are fed to. ffmpeg places both by count (a
// picture per frame period, a sample per 1/48000 s), so each feeder keeps its count where the time its
// content was made puts it.
//
// Pictures go by the moment they were made: one that comes late after a stutter (a compositor running
// late, a pipe full for a moment) is preceded by the picture before it written again, one that comes too
// early (a producer catching up) is left out, so a stutter costs pictures and never moves the timeline; of
// pictures that come close together, the one nearest the middle of a place fills it.
// Sound goes by its own moments and is never dropped for pictures. Only where the encoder cannot keep up
// (places to fill while the pictures wait long to be written, or pictures far behind) does the timeline
// leave out time: the next picture goes right after what is in the pipe, and the sound of the time left
// out is dropped. Filling those places with pictures shown again would cost the encoder as much as new
// ones and put pictures and sound apart at a cut. The time left out brings the pictures after it to the
// middle of their places, so they meet their sound after it as steady pictures do.
//
// The sound feeder writes at most `soundLead` past the pictures in the pipe: ffmpeg has the sound of every
// picture it can read (it reads a little more sound than one picture as it opens its inputs), and never so
// much that the sound would run into time the timeline may still leave out. While the encoder is behind,
// the sound goes no further than the pictures: ffmpeg holds pictures enough then, and the time left out
// starts where the pictures end, so the next picture follows them instead of the picture before it written
// again up to where the sound stands. Sound the sound feeder had to let go of unwritten takes its pictures
// with it: the timeline leaves that time out rather than show those pictures without sound. Any thread.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <limits>
#include <mutex>
#include <optional>

namespace dorv {

class EncodeClock {
public:
    static constexpr int sampleRate = 48000;
    // How far behind the moment they were made the pictures may fall before the timeline leaves time out.
    static constexpr double maxLagSeconds = 1.0;
    // A picture this old when it is written comes from an encoder that is behind.
    static constexpr double behindSeconds = 0.25;
    // Sample frames the sound may run past the pictures in the pipe.
    static constexpr std::int64_t soundLead = 4800;

    // `framesPerSecond`: the rate at which the encode's input counts pictures.
    explicit EncodeClock(double framesPerSecond);

    // The video feeder, before writing a fresh picture made at `madeAt` (seconds of `Clock::seconds()`):
    // leave it out, or fill the `repeats` places before it first (each with the picture nearest in time).
    struct PicturePlace {
        bool dropped = false;
        std::int64_t repeats = 0;
        double at = 0;        // where on the timeline the picture belongs, in picture periods from the start
        bool leftOut = false; // time before the picture was left out: the places before it show the last one
    };
    // `now`: when it is being written, `handedAt`: when the producer handed it over (`madeAt` unless told;
    // a picture handed over late keeps the moment what it shows was read). Places a picture waited for long
    // in the feeder before it got into the pipe (the encoder falls behind) are not filled: the timeline
    // leaves that time out.
    PicturePlace placePicture(double madeAt, double now, double handedAt);
    PicturePlace placePicture(double madeAt, double now) { return placePicture(madeAt, now, madeAt); }
    // How long before it was handed over a picture's moment may lie: one said to be older is taken as
    // that old.
    static constexpr double maxHandOverSeconds = 0.5;
    // The video feeder: one more picture (fresh or repeated) is going into the pipe.
    void pictureEntering();

    // Sample frames of the timeline the pictures in the pipe cover.
    std::int64_t coveredFrames() const;
    // The sample frame the sound may be written up to: `soundLead` past the pictures in the pipe, none past
    // them while the encoder is behind.
    std::int64_t soundLimit() const;
    // Where sound made at a moment goes: its sample frame on the timeline, and the frame where the stretch
    // of the timeline it belongs to ends (time after it was left out; none for the stretch under way).
    struct SoundPlace {
        std::int64_t frame = 0;
        std::int64_t end = 0;
    };
    // None before the first picture. Sound is asked for in the order it was made.
    std::optional<SoundPlace> soundPlace(double madeAt);
    // The sound feeder: sound is going into the pipe up to that sample frame.
    void soundEntering(std::int64_t frame);
    // The sound feeder let go of sound made before `madeAt` that it had not written: pictures made before
    // then whose sound is not in the pipe are left out.
    void soundLost(double madeAt);
    // Waits until the pictures cover more than `frames` sample frames, at most `seconds`.
    void waitForCover(std::int64_t frames, double seconds) const;

private:
    // A stretch of the timeline without time left out: what was made from `from` on sits at
    // (made - origin) seconds of the timeline, up to sample frame `end`.
    struct Stretch {
        double from;
        double origin;
        std::int64_t end;
    };
    std::int64_t framesAt(double pictures) const; // sample frames of that many picture periods

    const double framesPerSecond_;
    mutable std::mutex lock_;
    mutable std::condition_variable covered_;
    std::deque<Stretch> stretches_; // in the order they began; the last is under way
    std::int64_t pictures_ = 0;     // fresh and repeated pictures in the pipe
    std::int64_t soundFrames_ = 0;  // sample frames of sound in the pipe
    bool behind_ = false;           // the last picture placed came from an encoder that is behind
    // How far the steady pictures of the stretch under way sit from the middle of their places, in periods
    // (an average; the stamps of the pictures wobble), and the mean of their turns around a period it is
    // taken from.
    double drift_ = 0;
    double cosine_ = 1;
    double sine_ = 0;
    double lastAt_ = 0; // when the last picture placed or left out was made
    double soundLostBefore_ = -std::numeric_limits<double>::infinity();
};

} // namespace dorv
