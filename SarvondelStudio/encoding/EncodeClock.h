#pragma once
// The one timeline the picture and the sound of an encode are fed to. ffmpeg places both by count (a
// picture per frame period, a sample per 1/48000 s), so what counts is the place each picture got in the
// pipe, not the time it was made: a picture the video feeder dropped shortens the picture's timeline, a
// picture written again lengthens it. The video feeder tells the clock each picture it has put into the
// pipe and when that picture was made; sound made at a moment belongs at the place of the picture made
// just before it, plus the time between the two.
//
// The sound feeder writes sound (or silence) up to the time the pictures in the pipe cover and never
// further: ffmpeg always has the sound for every picture it can read, whatever the video feeder still
// owes, and sound never runs ahead of a picture that may yet be dropped. Any thread.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>

namespace dorv {

class EncodeClock {
public:
    static constexpr int sampleRate = 48000;

    // `framesPerSecond`: the rate at which the encode's input counts pictures.
    explicit EncodeClock(double framesPerSecond);

    // The video feeder: a fresh picture made at `madeAt` (seconds of `Clock::seconds()`) is in the pipe.
    void pictureWritten(double madeAt);
    // The video feeder: the last picture went into the pipe once more.
    void pictureRepeated();

    // Sample frames of the timeline the pictures in the pipe cover.
    std::int64_t coveredFrames() const;
    // Where sound made at a moment goes.
    struct SoundPlace {
        std::int64_t frame = 0; // sample frame of the timeline (negative: before the first picture)
        bool shown = true;      // false: no picture shows that moment (the ones made then were dropped)
    };
    // The place of sound made at `madeAt`: after the picture made last before it (the first of pictures
    // made at one moment, which the sound runs on through), unless that runs into the next picture in the
    // pipe. None before the first picture is in the pipe. Sound is asked for in the order it was made:
    // places of pictures made before the one `madeAt` follows are forgotten.
    std::optional<SoundPlace> soundPlace(double madeAt);
    // Waits until the pictures cover more than `frames` sample frames, at most `seconds`.
    void waitForCover(std::int64_t frames, double seconds) const;

private:
    struct Picture {
        double madeAt;
        std::int64_t place; // pictures before it in the pipe
    };
    std::int64_t framesAt(std::int64_t pictures) const; // sample frames of that many pictures

    const double framesPerSecond_;
    mutable std::mutex lock_;
    mutable std::condition_variable covered_;
    std::deque<Picture> pictures_; // fresh pictures in the order they were written
    std::int64_t written_ = 0;     // fresh and repeated pictures in the pipe
};

} // namespace dorv
