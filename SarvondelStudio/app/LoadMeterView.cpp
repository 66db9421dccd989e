/*
 * Shows a CPU and a GPU reading side by side as two labels, coloured by load, and keeps a tooltip
 * that joins the sampler's own tooltip text with the program's frame rate. The readings come from
 * the sampler's changed signal when one is given; otherwise the row shows 0% CPU and no GPU
 * figure. The frame rate is read through the optional callback each time readings change and again
 * whenever the tooltip is about to be shown.
 */
#include "SarvondelStudio/app/LoadMeterView.h"

#include "SarvondelStudio/foundation/SystemLoad.h"
#include "SarvondelStudio/foundation/Watch.h"
#include "SarvondelStudio/foundation/widgets/PlainLabel.h"
#include "SarvondelStudio/foundation/widgets/Theme.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QLabel>
#include <QToolTip>

#include <cmath>

namespace dorv {

LoadMeterView::LoadMeterView(SystemLoad *load, std::function<double()> fps, QWidget *parent)
    : QWidget(parent), load_(load), fps_(std::move(fps)) {
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    cpu_ = new PlainLabel(this);
    gpu_ = new PlainLabel(this);
    for (QLabel *label : {cpu_, gpu_}) {
        label->setFont(Theme::systemFont(11, QFont::DemiBold));
        label->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
        // Room for the widest reading from the start, so that a busy moment neither cuts it nor moves the
        // row.
        label->setMinimumWidth(label->fontMetrics().horizontalAdvance(label == cpu_ ? "CPU 100%" : "GPU 100%"));
        row->addWidget(label);
    }
    // Without a sampler nothing is watched, so the row keeps the fallback readings for good unless
    // showReadings is called from outside.
    if (load_) {
        watch(this, load_->changed, [this] { showReadings(load_->cpu(), load_->gpu()); });
        // Shows the sampler's current figures at once, so the labels are not empty until its first
        // change.
        showReadings(load_->cpu(), load_->gpu());
    } else {
        showReadings(0, std::nullopt);
    }
}

QColor LoadMeterView::loadColour(double percent) {
    // Thresholds use the raw value: 89.6 gets the warning colour and 90.0 the error colour.
    if (percent >= 90)
        return Theme::error();
    if (percent >= 70)
        return Theme::warn();
    return Theme::muted();
}

QString LoadMeterView::fpsText(double fps) {
    // NaN or infinity prints as "0,0" rather than "nan" or "inf".
    if (!std::isfinite(fps))
        fps = 0;
    // 29.97 is printed by "%.1f" as "30.0" and then shown as "30,0".
    return QString::asprintf("%.1f", fps).replace('.', ',');
}

void LoadMeterView::showReadings(double cpu, std::optional<double> gpu) {
    cpu_->setText("CPU " + SystemLoad::percent(cpu));
    setForeground(cpu_, loadColour(cpu));
    if (gpu) {
        gpu_->setText("GPU " + SystemLoad::percent(*gpu));
        setForeground(gpu_, loadColour(*gpu));
    } else {
        gpu_->setText("GPU –");
        setForeground(gpu_, Theme::muted());
    }
    // The tooltip is rebuilt here too, so it follows each new reading; an empty fps callback
    // reports 0.
    setToolTip(tip() + " Programa: " + fpsText(fps_ ? fps_() : 0) + " quadros/s.");
}

QString LoadMeterView::tip() const {
    // Without a sampler the tooltip starts with an empty string.
    return load_ ? load_->tooltip() : QString();
}

bool LoadMeterView::event(QEvent *event) {
    // The frame rate is read afresh whenever the tooltip is asked for.
    if (event->type() == QEvent::ToolTip)
        setToolTip(tip() + " Programa: " + fpsText(fps_ ? fps_() : 0) + " quadros/s.");
    return QWidget::event(event);
}

} // namespace dorv
