#pragma once
// Publishes one picture of the show as an NDI source: on its own thread ("Dorv NDI screen") it turns each
// new composed picture of a compositor into one frame of the output's size (the output's slices when it
// shows the program, the whole picture fitted otherwise, or a test card with a moving bar), rendered to
// 4:2:2 on the GPU, or copied as BGRX on the processor when that fails, and sends it. Thirty failed
// frames in a row stop it with an error text.
#include "DorvCore/model/SliceMath.h"
#include "SarvondelStudio/foundation/Signal.h"
#include "SarvondelStudio/render/ComposedFrameSource.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace dorv {

class NdiSender;
class ProgramCompositor;
class ScreenTestCard;

class NdiOutputScreen : public std::enable_shared_from_this<NdiOutputScreen> {
public:
    // The compositor's current rate, read at every frame.
    using RateSource = std::function<double()>;

    // Throws NdiSendError when the sender cannot be made; nothing is started then.
    static std::shared_ptr<NdiOutputScreen> make(const std::string &name, std::shared_ptr<ProgramCompositor> source,
                                                 bool program, int width, int height,
                                                 std::shared_ptr<const ScreenLayout> layout);
    static std::shared_ptr<NdiOutputScreen> make(const std::string &name, std::shared_ptr<ComposedFrameSource> source,
                                                 RateSource rate, bool program, int width, int height,
                                                 std::shared_ptr<const ScreenLayout> layout);
    ~NdiOutputScreen();

    const std::string &name() const { return name_; }
    int connections() const;
    void dispose();
    void setSource(std::shared_ptr<ComposedFrameSource> source, RateSource rate, bool program);
    void setSource(std::shared_ptr<ProgramCompositor> source, bool program);
    void resize(int width, int height);
    void setFailover(const std::optional<std::string> &name, const std::optional<std::string> &url);
    void setTestCard(std::shared_ptr<const ScreenTestCard> card);
    void setLayout(std::shared_ptr<const ScreenLayout> layout);
    std::pair<int, int> size() const;
    std::optional<std::string> error() const;

    // The size rule: even widths from 2 to 16384, heights from 2 to 16384.
    static std::pair<int, int> limitSize(int width, int height);
    // For tests: disable the GPU path, frames that reached the sender.
    void setGpuAllowed(bool allowed);
    std::int64_t framesSent() const;

    struct SendThread;

private:
    NdiOutputScreen(std::string name, std::shared_ptr<SendThread> core);
    std::string name_;
    std::shared_ptr<SendThread> core_;
};

} // namespace dorv
