#pragma once
// The animated test card: the still parts painted once per size and frame rate off the compositor's
// thread; each program tick copies them into a pooled buffer (only where the moving bars were, for a
// buffer seen before) and draws the time code, the cadence row and the sweeps straight into the pixels.
#include "DorvCore/model/TestCard.h"
#include "DorvCore/util/PixelRect.h"
#include "SarvondelStudio/render/LayerSourceProviders.h"
#include "SarvondelStudio/render/PixelBuffer.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace dorv {

class PixelBufferPool;

namespace cards {

class TestCardFrames final : public dorv::TestCardFrames, public std::enable_shared_from_this<TestCardFrames> {
public:
    // A card of `width` x `height` (each side at least 16) whose first still is painted at the program
    // clock's rate. `secondsOfDay` replaces the wall clock of the time code (tests).
    static std::shared_ptr<TestCardFrames> make(int width, int height, std::function<double()> secondsOfDay = {});
    ~TestCardFrames() override;

    std::shared_ptr<FrameSlot> slot() const override { return slot_; }
    int width() const override { return int(card_.width); }
    int height() const override { return int(card_.height); }
    void advance(std::int64_t tick, double fps) override;
    void dispose() override;

    // Whether a still is ready (tests).
    bool ready() const;
    // The frame rate of the installed still; 0 before the first (tests).
    double stillFps() const;

    struct Glyph {
        int width = 0, height = 0;
        std::vector<std::uint8_t> bytes; // premultiplied B, G, R, A rows of exactly `width` pixels
    };
    struct Still;

private:
    TestCardFrames(int width, int height, std::function<double()> secondsOfDay);
    void build(double fps);

    std::shared_ptr<FrameSlot> slot_;
    const TestCard card_;
    std::function<double()> secondsOfDay_;
    mutable std::mutex lock_;
    std::unique_ptr<PixelBufferPool> pool_;
    std::shared_ptr<const Still> still_;
    bool building_ = false;
    bool disposed_ = false;
    std::int64_t lastTick_ = -1;
    bool hasLastTick_ = false;
    // What the last tick drawn into a pool buffer left there, so that a later tick with the same buffer
    // restores and redraws only what differs.
    struct Drawn {
        PixelRect vertical, horizontal; // the sweeps
        std::string code;               // the time code of every block
        std::int64_t lit = -1;          // the lit cadence box of every block
    };
    std::map<std::uintptr_t, Drawn> drawn_; // by buffer memory
};

} // namespace cards
} // namespace dorv
