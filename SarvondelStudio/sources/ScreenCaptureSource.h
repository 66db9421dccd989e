#pragma once
// One whole display of the X session played live as a layer: the source text of a screen input
// ("fmt://gdigrab?url=desktop&framerate=…&offset_x=…&offset_y=…&video_size=WxH&draw_mouse=0/1") picks a
// display by its top-left corner (its size as a fallback); the display is grabbed with libavdevice's
// x11grab, scaled down to at most the canvas, and every picture goes into the slot. Failures are
// reported once as an operator text and retried every 2 s; a Wayland session is reported once and not
// retried.
#include "SarvondelStudio/render/LayerSourceProviders.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace dorv::sources {

namespace ScreenText {
inline constexpr const char *displayLost = "Falha ao capturar a tela (monitor desligado ou desconectado?).";
inline constexpr const char *wayland =
    "Captura de tela indisponível nesta sessão Wayland: entre numa sessão X11 (Xorg).";
} // namespace ScreenText

// One monitor of the X screen, in X screen pixels.
struct ScreenDisplay {
    std::uint32_t id = 0;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool main = false; // the primary monitor
    bool operator==(const ScreenDisplay &) const = default;
};

namespace ScreenDisplays {
// The monitors of an X display (XRandR monitors, else the whole screen as one); none when the display
// cannot be reached.
std::optional<std::vector<ScreenDisplay>> list(const std::string &displayName);
// The display a source captures: the one of its last stream when still listed (else the origin match,
// else none), or on a first connection the origin match, the first of the requested size, the first
// that is not the main one, the main one, the first.
std::optional<ScreenDisplay> pick(const std::vector<ScreenDisplay> &displays, int left, int top, int width, int height,
                                  std::optional<std::uint32_t> captured);
// True in a Wayland session (from XDG_SESSION_TYPE and WAYLAND_DISPLAY).
bool isWayland(const char *sessionType, const char *waylandDisplay);
} // namespace ScreenDisplays

class ScreenCaptureSource : public dorv::ScreenCaptureSource {
public:
    struct Region {
        int left = 0;
        int top = 0;
        int width = 1920;
        int height = 1080;
        int fps = 30;
        bool drawCursor = false;
        bool operator==(const Region &) const = default;
    };
    struct Options {
        std::string display;  // X display name; default $DISPLAY
        bool wayland = false; // default from the environment
        double retrySeconds = 2.0;
    };

    // Never fails; the canvas (at least 1920 x 1080) limits the capture size.
    static Region parse(const std::string &source);
    static std::shared_ptr<ScreenCaptureSource> make(const std::string &source);
    static std::shared_ptr<ScreenCaptureSource> make(const std::string &source, Options options);
    // The capture size of a display of pw x ph under the limits: never scaled up, even sides.
    static std::pair<int, int> outputSize(int pw, int ph, int maxWidth, int maxHeight);
    ~ScreenCaptureSource() override;

    const Region &region() const { return region_; }
    int fps() const override { return region_.fps; }

    std::shared_ptr<FrameSlot> frame() const override;
    bool loop() const override;
    void setLoop(bool loop) override;
    void setExternalClock(std::function<double()> clock) override;
    Signal<> &ended() override;
    Signal<std::string> &failed() override;
    Signal<int, int> &sourceSize() override;
    void start() override;
    void dispose() override;

    // Pictures delivered so far (tests, benchmarks).
    std::int64_t framesDelivered() const;

    struct CaptureThread;

private:
    ScreenCaptureSource(Region region, Options options);
    Region region_;
    std::shared_ptr<CaptureThread> core_;
};

} // namespace dorv::sources
