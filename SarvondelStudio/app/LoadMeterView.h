#pragma once
// The CPU and GPU part of the status bar: "CPU 46%" and "GPU 12%" (or "GPU –" where the driver reports
// no figure), each coloured by its load, with a tooltip that adds this application's share and the
// program's measured frame rate. Main thread only.
#include <QColor>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;

namespace dorv {

class SystemLoad;

class LoadMeterView : public QWidget {
public:
    // `fps` reads the program compositor's measured rate at each redraw; may be empty (no program yet).
    LoadMeterView(SystemLoad *load, std::function<double()> fps, QWidget *parent = nullptr);

    // Shows these readings (percent); the sampler's `changed` calls it with its own figures.
    void showReadings(double cpu, std::optional<double> gpu);
    void setFps(std::function<double()> fps) { fps_ = std::move(fps); }

    // Muted below 70, warning from 70, error from 90, compared before rounding.
    static QColor loadColour(double percent);
    // "%.1f" with a decimal comma.
    static QString fpsText(double fps);

    QLabel *cpuLabel() const { return cpu_; }
    QLabel *gpuLabel() const { return gpu_; }

protected:
    bool event(QEvent *event) override;

private:
    QString tip() const;
    SystemLoad *load_;
    std::function<double()> fps_;
    QLabel *cpu_;
    QLabel *gpu_;
};

} // namespace dorv
