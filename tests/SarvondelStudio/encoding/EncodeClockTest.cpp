#include "SarvondelStudio/encoding/EncodeClock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace dorv {
namespace {

constexpr double period = 1.0 / 30;
constexpr double block = 0.01;
constexpr double start = 100.004; // the encode's first tick: the producer's ticks sit apart from the mixer's blocks

// One encode as its two feeders feed the clock, told the moments instead of living them: pictures are
// written when the test says, the mixer's sound (a block of 10 ms every 10 ms) goes in as far as the clock
// lets it. Notes where the picture and the sound of one cut land on the timeline.
struct Encode {
    EncodeClock clock{30};
    std::int64_t places = 0; // pictures in the pipe
    double nextBlock = 0;    // when the next block of sound was made
    double cut = std::numeric_limits<double>::infinity();
    std::optional<double> cutSound, cutPicture; // seconds of the timeline

    bool soundStalls = false; // the sound feeder gets no time to write
    std::int64_t written = 0; // where the sound in the pipe ends
    std::int64_t silence = 0; // the longest stretch of the timeline the sound skipped, in sample frames

    // The sound made before `now` goes in, as far as the clock lets it.
    void sound(double now) {
        for (; !soundStalls && nextBlock + block <= now; nextBlock += block) {
            const std::optional<EncodeClock::SoundPlace> place = clock.soundPlace(nextBlock);
            if (!place || place->frame < 0)
                continue;
            const std::int64_t count = std::min<std::int64_t>(480, place->end - place->frame);
            if (count <= 0)
                continue; // time left out
            if (place->frame >= clock.soundLimit())
                return; // waits for the pictures
            if (!cutSound && cut >= nextBlock && cut < nextBlock + block)
                cutSound = (double(place->frame) + (cut - nextBlock) * 48000) / 48000;
            if (written > 0)
                silence = std::max(silence, place->frame - written);
            written = std::max(written, place->frame + count);
            clock.soundEntering(place->frame + count);
        }
    }
    // A picture made at `madeAt` is written at `now`, with the places before it the clock asks for.
    void picture(double madeAt, double now) { handOver(madeAt, madeAt, now); }
    // The producer hands over at `handedAt` a picture of what was on air at `moment`, and it is written at
    // `now`.
    void handOver(double moment, double handedAt, double now) {
        sound(now);
        const EncodeClock::PicturePlace place = clock.placePicture(moment, now, handedAt);
        if (place.dropped)
            return;
        if (!cutPicture && moment >= cut)
            cutPicture = double(places + place.repeats) * period;
        for (std::int64_t i = 0; i <= place.repeats; ++i) {
            clock.pictureEntering();
            ++places;
        }
        sound(now);
    }
    // Sound after picture at the cut, in seconds.
    double offset() const { return cutSound && cutPicture ? *cutSound - *cutPicture : 1e9; }
    // The mixer cuts next at `at`.
    void cutAt(double at) {
        cut = at;
        cutSound.reset();
        cutPicture.reset();
    }
};

// What happens to the pictures between two cuts: the producer stands still, or the encoder falls behind.
struct Case {
    std::string name;
    double hold;            // seconds the producer stands still; the picture after it comes at once
    double holdAt;          // where within a period the hold ends
    bool behind;            // instead: for a second the pictures wait 0.3 s to be written, every other one let go of
    double firstLate = 0;   // periods the encode's first picture came after its tick (a producer that woke late)
    bool soundLags = false; // while the encoder is behind, the sound feeder gets no time to write
};

// Steady pictures, one each period from `tick` until `until`, each written as it is made; then the sound
// after the picture at the encode's cut, in seconds.
double cutOffset(Encode &encode, double &tick, double until) {
    for (; tick < until; tick += period)
        encode.picture(tick, tick);
    return encode.offset();
}

// The encode's first second: its first picture `firstLate` periods after its tick, then steady pictures,
// with a cut half a period before a picture; the sound after the picture at that cut, in seconds. `tick`:
// the producer's next tick after it.
double steadySecond(Encode &encode, double &tick, double firstLate = 0) {
    encode.nextBlock = start - 1;
    tick = start;
    encode.picture(tick + firstLate * period, tick + firstLate * period);
    tick += period;
    encode.cutAt(start + 30 * period - period / 2);
    const double offset = cutOffset(encode, tick, start + 60 * period);
    encode.cutAt(std::numeric_limits<double>::infinity());
    return offset;
}

TEST(EncodeClockTest, ACutAfterTimeLeftOutMeetsItsSoundAsACutBeforeIt) {
    // The encoder keeps up but for what the case says. A cut before and a cut after: the timeline leaves
    // out time between them (a producer standing still longer than the pictures may lag, or an encoder
    // behind), and the second cut's picture and sound lie as the first's did, within half a period of
    // where the mixer cut; where the first picture came late and put the steady pictures off the middle of
    // their places, the second cut lies as a cut of steady pictures in the middle does.
    const std::vector<Case> cases{
        {"hold ending early in a period", 1.5, 0.1, false},
        {"hold ending a third in", 1.5, 0.35, false},
        {"hold ending past the middle", 1.5, 0.6, false},
        {"hold ending late in a period", 1.5, 0.85, false},
        {"long hold", 4.2, 0.5, false},
        {"encoder behind", 0, 0, true},
        {"hold after a first picture that came late", 1.5, 0.6, false, 0.4},
        {"encoder behind after a first picture that came late", 0, 0, true, 0.4},
        {"encoder behind while the sound lags, the cut among its pictures", 0, 0, true, 0, true},
    };
    double steady = 0; // where a cut of the first case lies before the time left out
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Encode e;
        double tick = 0;
        const double first = steadySecond(e, tick, c.firstLate);
        if (c.firstLate == 0) {
            EXPECT_LE(std::abs(first), period / 2) << "before: " << first * 1000 << " ms";
            steady = &c == &cases.front() ? first : steady;
            EXPECT_NEAR(first, steady, 0.001);
        }

        if (c.behind) {
            // The writer gets to each picture 0.3 s after it was made, and a full queue lets every other go.
            const double end = tick + 1.0;
            e.soundStalls = c.soundLags;
            if (c.soundLags)
                e.cut = tick + 14 * period - period / 2; // among the pictures whose sound is not written yet
            for (int k = 0; tick < end; tick += period, ++k)
                if (k % 2 == 0)
                    e.picture(tick, tick + 0.3);
            e.soundStalls = false;
        } else {
            // The producer stands still from this tick on; the picture after the hold comes at once, the
            // next ones on the producer's ticks again.
            const double resumed = tick + std::floor(c.hold / period) * period + c.holdAt * period;
            e.sound(resumed);
            e.picture(resumed, resumed);
            while (tick <= resumed)
                tick += period;
        }
        // Steady pictures again for a second, then the second cut half a period before a picture.
        if (!c.soundLags)
            e.cut = tick + 30 * period - period / 2;
        const double second = cutOffset(e, tick, tick + 60 * period);
        // The timeline left time out between the cuts.
        EXPECT_LT(double(e.places), (tick - start) / period - 10);
        EXPECT_NEAR(second, steady, 0.001) << "after: " << second * 1000 << " ms, before: " << first * 1000 << " ms";
        EXPECT_LE(std::abs(second), period / 2) << "after: " << second * 1000 << " ms";
    }
}

TEST(EncodeClockTest, TimeLeftOutReachesTheSoundKeptSoNoSilenceIsHeard) {
    // An encoder behind: each picture waits 0.3 s to be written, and a full queue lets every other go. The
    // sound feeder, held at the pictures, let go of the sound it had not written, made up to a moment just
    // before a picture: the time left out before that picture reaches the sound kept, so the sound goes on
    // with no more than a block's gap, and a cut after it still meets its sound as a steady cut does.
    for (const double lostBefore : {0.05, 0.3, 0.6}) {
        SCOPED_TRACE("sound lost up to " + std::to_string(lostBefore) + " periods before the picture");
        Encode e;
        double tick = 0;
        const double steady = steadySecond(e, tick);
        for (int k = 0; k < 30; tick += period, ++k) {
            if (k % 2)
                continue;
            if (k == 20) {
                e.sound(tick + 0.3);
                const double lost = tick - lostBefore * period;
                e.clock.soundLost(lost);
                e.nextBlock += std::max(0.0, std::ceil((lost - e.nextBlock) / block) * block);
            }
            e.picture(tick, tick + 0.3);
        }
        e.cut = tick + 30 * period - period / 2;
        const double after = cutOffset(e, tick, tick + 60 * period);
        EXPECT_LE(e.silence, 480) << "the sound skipped " << e.silence << " sample frames";
        EXPECT_NEAR(after, steady, 0.001) << "after: " << after * 1000 << " ms, steady: " << steady * 1000 << " ms";
    }
}

TEST(EncodeClockTest, ACutAmongThePicturesOfAProducerCatchingUpMeetsItsSoundAsASteadyCut) {
    // The producer stands still and then hands the pictures of the time it held, closer together than its
    // ticks, and goes on at its ticks; the mixer cut among them. Each place shows the picture a steady
    // producer would have given it, so the cut's picture and sound lie as a steady cut's of the same encode
    // do, not a period apart: also where the encode's first picture came late and the steady pictures sit off
    // the middle of their places.
    struct CatchUp {
        std::string name;
        std::vector<double> at; // when the pictures came, in periods after the last one before the hold
        double cut;             // when the mixer cut, in the same periods
        double ticks;           // the producer's first tick after them
    };
    std::vector<CatchUp> cases{
        {"at once, 5 ms apart", {}, 7.7, 9},
        // As a busy machine hands them: some half a period apart or more.
        {"on a busy machine", {6.98, 7.18, 8.17, 8.5, 8.68, 8.79, 9.36, 9.48, 9.69, 9.96}, 9.6, 11}};
    for (int k = 0; k < 9; ++k)
        cases[0].at.push_back(7.05 + k * 0.15);
    for (const CatchUp &c : cases)
        for (const double firstLate : {0.0, 0.4, 0.6}) {
            SCOPED_TRACE(c.name + ", first picture " + std::to_string(firstLate) + " periods late");
            Encode e;
            double tick = 0;
            const double steady = steadySecond(e, tick, firstLate);
            const double held = tick - period; // the last picture before the hold
            e.cut = held + c.cut * period;
            for (const double at : c.at)
                e.picture(held + at * period, held + at * period);
            tick = held + c.ticks * period;
            const double caught = cutOffset(e, tick, tick + 30 * period);
            // A steady cut less than half a period before a tick lies that much later against its sound.
            const double before = std::ceil(c.cut) - c.cut;
            EXPECT_NEAR(caught, steady + (0.5 - before) * period, 0.001)
                << "cut among the pictures caught up: " << caught * 1000 << " ms, steady: " << steady * 1000 << " ms";
        }
}

TEST(EncodeClockTest, ACutWhosePicturesAreHandedOverLateMeetsItsSoundAsASteadyCut) {
    // The producer reads what is on air at the first tick after a cut, then stands still before it hands
    // the picture over (a new scene's first picture that takes long to compose, a busy machine); then it
    // catches up, each picture showing what is on air as it is made. Meanwhile the sound goes on as far as
    // the clock lets it, past the cut's moment. The first picture keeps the moment it was read at: the
    // cut's picture and sound lie as a steady cut's, also after the producer stood still for seconds.
    struct Late {
        std::string name;
        double hold;                // seconds the producer stood still a second before
        std::vector<double> handed; // when the first picture and those after it were handed over, in
                                    // periods after the first tick
        int next;                   // the first tick after them handed over at its time
    };
    const std::vector<Late> cases{
        {"handed over 0.22 s late, then the ticks owed at once", 0, {6.6, 6.7, 6.8, 6.9, 7.0, 7.1, 7.2, 7.3}, 8},
        {"handed over 0.2 s late, then a few of the ticks owed", 0, {6.0, 7.8, 10.8, 21.3}, 22},
        {"after the producer stood still 8 s, handed over 0.17 s late, then a few", 8, {5.1, 6.6, 11.2, 21.4}, 22},
        {"handed over 0.3 s late on a busy machine", 0, {9.0, 9.4, 9.9, 10.6, 10.9}, 11},
    };
    for (const Late &c : cases)
        for (const double firstLate : {0.0, 0.6}) {
            SCOPED_TRACE(c.name + ", first picture " + std::to_string(firstLate) + " periods late");
            Encode e;
            double tick = 0;
            const double steady = steadySecond(e, tick, firstLate);
            if (c.hold > 0) {
                // The producer stands still and goes on at its ticks, the ones of the time held skipped.
                tick += std::ceil(c.hold / period) * period;
                e.sound(tick);
                cutOffset(e, tick, tick + 30 * period);
            }
            // Half a second of pictures handed over at their ticks.
            for (const double until = tick + 15 * period; tick < until; tick += period)
                e.handOver(tick, tick, tick);
            // The mixer cuts half a period before the next tick, as at the steady cut.
            const double first = tick;
            e.cutAt(first - period / 2);
            for (std::size_t i = 0; i < c.handed.size(); ++i) {
                const double handed = first + c.handed[i] * period;
                e.handOver(i == 0 ? first : handed, handed, handed);
            }
            for (tick = first + c.next * period; tick < first + 60 * period; tick += period)
                e.handOver(tick, tick, tick);
            // Time left out brings the pictures after it to the middle of their places: the cut lies as a
            // steady cut of an encode whose first picture came at its tick.
            Encode onTime;
            double ignored = 0;
            const double expected = c.hold > 0 ? steadySecond(onTime, ignored) : steady;
            EXPECT_NEAR(e.offset(), expected, 0.001)
                << "cut handed over late: " << e.offset() * 1000 << " ms, steady: " << expected * 1000 << " ms";
        }
}

} // namespace
} // namespace dorv
