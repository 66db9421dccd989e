/*
 * Checks the load meter's colours and texts. The colour is chosen from the unrounded CPU reading
 * while the label shows it rounded. So 69.6 reads "CPU 70%" but stays muted, and 89.99 reads "CPU
 * 90%" yet keeps the warning colour. A missing GPU reading shows a dash in the muted colour.
 */
#include "SarvondelStudio/app/LoadMeterView.h"
#include "SarvondelStudio/foundation/widgets/Theme.h"

#include <QLabel>
#include <gtest/gtest.h>

using namespace dorv;

namespace {

TEST(LoadMeterView, ColoursUseTheUnroundedReading) {
    struct Case {
        double cpu;
        QString text;
        QColor colour;
    } cases[] = {
        {69.6, "CPU 70%", Theme::muted()},
        {70.0, "CPU 70%", Theme::warn()},
        {89.99, "CPU 90%", Theme::warn()},
        {90.0, "CPU 90%", Theme::error()},
    };
    // The callback supplies the programme frame rate that ends the tooltip: 25.0 becomes "25,0".
    LoadMeterView meter(nullptr, [] { return 25.0; });
    for (const auto &c : cases) {
        meter.showReadings(c.cpu, std::nullopt);
        EXPECT_EQ(meter.cpuLabel()->text(), c.text);
        EXPECT_EQ(meter.cpuLabel()->palette().color(QPalette::WindowText), c.colour) << c.cpu;
        EXPECT_EQ(meter.gpuLabel()->text(), "GPU –");
        EXPECT_EQ(meter.gpuLabel()->palette().color(QPalette::WindowText), Theme::muted());
    }
    meter.showReadings(10, 95.0);
    EXPECT_EQ(meter.gpuLabel()->text(), "GPU 95%");
    EXPECT_EQ(meter.gpuLabel()->palette().color(QPalette::WindowText), Theme::error());
    EXPECT_TRUE(meter.toolTip().endsWith(" Programa: 25,0 quadros/s.")) << meter.toolTip().toStdString();
    // 29.97 is rounded to one decimal, 30.0, and written with a comma as the decimal mark.
    EXPECT_EQ(LoadMeterView::fpsText(29.97), "30,0");
}

} // namespace
