#pragma once
// The one-line strip along the bottom of the main window: the controller's message, the recording and
// streaming message, the GPU that renders the video, the load meter, the test-card warning, the program
// output state and the FFmpeg version. Nothing in it is clickable. Main thread only.
#include <QString>
#include <QWidget>

#include <functional>

class QLabel;

namespace dorv {

class LoadMeterView;
class MainViewModel;

class StatusBarView : public QWidget {
public:
    explicit StatusBarView(MainViewModel &vm, QWidget *parent = nullptr);

    // The renderer name of the shared GL context ("llvmpipe (LLVM …)"), read once.
    static QString gpuName();

    // The program compositor's measured rate, for the load meter's tooltip.
    void setProgramFps(std::function<double()> fps);

    QLabel *statusLabel() const { return status_; }
    QLabel *gpuLabel() const { return gpu_; }
    LoadMeterView *loadMeter() const { return meter_; }
    QLabel *testCardBadge() const { return testCard_; }
    QLabel *outputLabel() const { return output_; }
    QLabel *engineLabel() const { return engine_; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void refresh();

    MainViewModel &vm_;
    QLabel *status_;
    QLabel *gpu_;
    LoadMeterView *meter_;
    QLabel *testCard_;
    QLabel *output_;
    QLabel *engine_;
};

} // namespace dorv
