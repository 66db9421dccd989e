// Recording and streaming join the controller: the encoding view model reads the open project's
// encoding section, the switcher's program picture and the mixer, and asks the operator through the
// application's alerts and stop confirmation. Its status texts reach the main status line.
#include "SarvondelStudio/audio/AudioController.h"
#include "SarvondelStudio/audio/AudioMixer.h"
#include "SarvondelStudio/audio/AudioMixerViewModel.h"
#include "SarvondelStudio/encoding/EncodingViewModel.h"
#include "SarvondelStudio/foundation/AppSettings.h"
#include "SarvondelStudio/foundation/widgets/Alerts.h"
#include "SarvondelStudio/foundation/widgets/ConfirmStopWindow.h"
#include "SarvondelStudio/foundation/widgets/Theme.h"
#include "SarvondelStudio/main/MainViewModel.h"
#include "SarvondelStudio/project/ProjectController.h"
#include "SarvondelStudio/render/ProgramCompositor.h"
#include "SarvondelStudio/switcher/SwitcherViewModel.h"

#include <QPointer>

#include <cmath>

namespace dorv {

namespace {

// Holds the controller weakly: the view model may outlive it while its last callbacks drain.
class MainEncodingBridge : public EncodingHost, public EncodingPrompts {
public:
    // Every method checks vm_ first, so once the controller is gone the bridge answers with
    // defaults or nulls instead of touching it.
    explicit MainEncodingBridge(MainViewModel &vm) : vm_(&vm) {}

    // Null when no project is open or the project has no settings.
    std::shared_ptr<EncodingSettings> encodingSettings() override {
        if (!vm_ || !vm_->project() || !vm_->project()->settings)
            return nullptr;
        return vm_->project()->settings->encoding;
    }
    std::shared_ptr<ComposedFrameSource> programSource() override {
        if (!vm_ || !vm_->switcher)
            return nullptr;
        return vm_->switcher->programCompositor();
    }
    // Canvas sides are rounded, and a non-finite side or one below 1 becomes 2: 1919.6 gives 1920,
    // 0.5 gives 2. Without a controller the size is 1920×1080.
    std::pair<int, int> programSize() override {
        if (!vm_)
            return {1920, 1080};
        auto side = [](double v) { return std::isfinite(v) && v >= 1 ? int(std::lround(v)) : 2; };
        return {side(vm_->document().canvasWidth()), side(vm_->document().canvasHeight())};
    }
    // Falls back to 30 fps when there is no controller, switcher or program compositor.
    double programFrameRate() override {
        if (!vm_ || !vm_->switcher || !vm_->switcher->programCompositor())
            return 30;
        return vm_->switcher->programCompositor()->fps();
    }
    // The bus taps are the mixer's engine, or null when there is no mixer.
    std::shared_ptr<BusTapSource> busTaps() override {
        AudioMixerViewModel *mixer = vm_ ? vm_->audio().mixer() : nullptr;
        return mixer ? mixer->engine() : nullptr;
    }
    bool gpuEncoderScale() override { return vm_ && vm_->appSettings.gpuEncoderScale; }

    // Critical messages use the error alert. Warnings use a warning-styled prompt, and any other
    // style an informational one, each with a single OK button.
    void alert(Style style, const std::string &informative) override {
        if (style == Style::critical) {
            Alerts::error(QString::fromStdString(informative));
            return;
        }
        Alerts::ask(style == Style::warning ? Alerts::Style::warning : Alerts::Style::informational,
                    QString::fromStdString(informative), {"OK"}, 0);
    }
    // The operator's answer goes straight to the encoding view model through the answer callback,
    // shown with the program theme.
    void confirmStop(const std::string &title, const std::string &detail, const std::string &note,
                     const std::string &stop, const std::string &keep, std::function<void(bool)> answer) override {
        ConfirmStopWindow::ask(QString::fromStdString(title), QString::fromStdString(detail),
                               QString::fromStdString(note), QString::fromStdString(stop), QString::fromStdString(keep),
                               Theme::program(), std::move(answer));
    }

private:
    QPointer<MainViewModel> vm_;
};

} // namespace

// One bridge serves as both host and prompts. The shared string remembers the last status text
// seen, so the status line changes only when that text changes and is non-empty. The controller's
// changed signal fires on every encoding change.
void MainViewModel::createEncoding() {
    auto bridge = std::make_shared<MainEncodingBridge>(*this);
    encoding = EncodingViewModel::create(bridge, bridge);
    QPointer<MainViewModel> self(this);
    auto shown = std::make_shared<std::string>(encoding->statusText());
    if (!shown->empty())
        statusText.set(*shown);
    encodingTokens_.push_back(encoding->changed.add([self, shown] {
        if (!self || !self->encoding)
            return;
        const std::string &text = self->encoding->statusText();
        if (text != *shown) {
            *shown = text;
            if (!text.empty())
                self->statusText.set(text);
        }
        self->changed.emit();
    }));
}

} // namespace dorv
