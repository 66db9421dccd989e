// Two figures of the media list, printed as ratios against their real-time limits:
//
// 1. One live-thumbnail pass with 16 playing 1080p H.264 inputs (each its own runtime, looping), against
//    the 200 ms between passes. Each pass runs after the main loop has served events for 200 ms, as the
//    thumbnail thread does, so every input has new frames and is composed again.
// 2. The 20 Hz meter tick over a list of 500 rows whose remaining time and level change on every tick,
//    against the 50 ms between ticks: writing the values, the tick and the repaint that follows. The paint
//    events are counted by widget kind, to show that only the live text and meter views repaint.
//
// DORV_BENCH_PASSES (20) and DORV_BENCH_TICKS (100) set the number of measured passes and ticks.
#include "../../tests/SarvondelStudio/medialist/FakeListActions.h"
#include "BenchSettings.h"
#include "DorvCore/model/CompositeCanvas.h"
#include "DorvCore/model/MediaItem.h"
#include "DorvCore/util/Clock.h"
#include "SarvondelStudio/foundation/UiClock.h"
#include "SarvondelStudio/medialist/LiveThumbnails.h"
#include "SarvondelStudio/medialist/MediaItemViewModel.h"
#include "SarvondelStudio/medialist/views/InputLiveViews.h"
#include "SarvondelStudio/medialist/views/MediaListView.h"
#include "SarvondelStudio/render/CompositeRenderer.h"
#include "core/MediaMaker.h"
#include "core/TempDir.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QWindow>

#include <algorithm>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

using namespace dorv;

namespace {

void serve(double seconds) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < seconds * 1000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

void thumbnails(const test::TempDir &dir) {
    test::MediaMaker::VideoSpec spec;
    spec.width = 1920;
    spec.height = 1080;
    spec.fps = 30;
    spec.seconds = 4;
    auto path = test::MediaMaker::makeVideo(dir.path(), "hd", spec).string();
    std::vector<std::shared_ptr<MediaItemViewModel>> inputs;
    for (int i = 0; i < 16; ++i) {
        auto vm = std::make_shared<MediaItemViewModel>(MediaItem::fromFile(path));
        vm->setLoop(true);
        vm->ensureRuntime(false);
        vm->togglePlay();
        inputs.push_back(vm);
    }
    LiveThumbnails producer(false);
    producer.update(inputs);
    serve(1.0);
    producer.tick(); // the compositor's context and first textures
    int passes = int(benchSetting("DORV_BENCH_PASSES", 20));
    double total = 0, worst = 0;
    int composed = 0;
    for (int i = 0; i < passes; ++i) {
        serve(0.2);
        double start = Clock::seconds();
        composed += producer.tick();
        double ms = (Clock::seconds() - start) * 1000;
        total += ms;
        worst = std::max(worst, ms);
    }
    double mean = total / passes;
    std::printf("thumbnail pass, 16 playing 1080p inputs: mean %.1f ms, worst %.1f ms, %.1f inputs composed a "
                "pass; mean / 200 ms period = %.3f, worst / 200 ms = %.3f\n",
                mean, worst, double(composed) / passes, mean / 200, worst / 200);
    // The same pass with the decoders paused, every input recomposed (a canvas change clears what was
    // composed): the compositor's own share, without the decoders competing for the processors.
    for (auto &vm : inputs)
        vm->togglePlay();
    serve(0.5);
    double composeTotal = 0;
    for (int i = 0; i < passes; ++i) {
        CompositeCanvas::set(i % 2 ? 1920 : 1280, i % 2 ? 1080 : 720);
        double start = Clock::seconds();
        producer.tick();
        composeTotal += (Clock::seconds() - start) * 1000;
    }
    CompositeCanvas::set(1920, 1080);
    std::printf("same pass with the decoders paused: mean %.1f ms; mean / 200 ms = %.3f\n", composeTotal / passes,
                composeTotal / passes / 200);
    for (auto &vm : inputs)
        vm->resetRuntime(false);
}

// Counts paint events per widget kind.
class PaintCounter : public QObject {
public:
    std::map<std::string, int> counts;
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() == QEvent::Paint) {
            auto *widget = static_cast<QWidget *>(watched);
            std::string kind = dynamic_cast<LiveText *>(widget)      ? "LiveText"
                               : dynamic_cast<LiveVuMeter *>(widget) ? "LiveVuMeter"
                                                                     : typeid(*widget).name();
            ++counts[kind];
        }
        return false;
    }
};

void meterTick(const test::TempDir &dir) {
    auto sound = test::MediaMaker::makeSine(dir.path(), "tone", 1000, 3).string();
    test::FakeListActions actions;
    for (int i = 0; i < 500; ++i) {
        // The first rows carry sound, so they show a meter; the rest are generators.
        std::shared_ptr<MediaItemViewModel> vm;
        if (i < 20) {
            vm = std::make_shared<MediaItemViewModel>(MediaItem::fromFile(sound));
            vm->ensureRuntime(false);
        } else {
            vm = std::make_shared<MediaItemViewModel>(MediaItem::fromSolidColor("#224466", "Cor " + std::to_string(i)));
        }
        actions.list.push_back(vm);
    }
    MediaListView list(actions);
    list.resize(1400, 900);
    list.show();
    QElapsedTimer waited;
    waited.start();
    while (!(list.windowHandle() && list.windowHandle()->isExposed()) && waited.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    serve(1.0);
    QList<QWidget *> widgets = list.findChildren<QWidget *>();
    PaintCounter counter;
    for (QWidget *widget : widgets)
        widget->installEventFilter(&counter);
    int ticks = int(benchSetting("DORV_BENCH_TICKS", 100));
    double total = 0, worst = 0;
    for (int t = 0; t < ticks; ++t) {
        double start = Clock::seconds();
        for (std::size_t i = 0; i < actions.list.size(); ++i) {
            auto &vm = actions.list[i];
            vm->setPeak(float((t + i) % 10) / 10.0f);
            vm->setRemainingText("-00:" + std::to_string(10 + (t % 50)));
        }
        UiClock::shared().tick();
        QCoreApplication::processEvents();
        double ms = (Clock::seconds() - start) * 1000;
        total += ms;
        worst = std::max(worst, ms);
    }
    double mean = total / ticks;
    std::printf("meter tick over 500 rows: mean %.2f ms, worst %.2f ms; mean / 50 ms period = %.3f, worst / 50 ms = "
                "%.3f\n",
                mean, worst, mean / 50, worst / 50);
    std::printf("paints during %d ticks:", ticks);
    for (const auto &[kind, count] : counter.counts)
        std::printf(" %s %d,", kind.c_str(), count);
    std::printf("\n");
    for (auto &vm : actions.list)
        vm->resetRuntime(false);
}

} // namespace

int main(int argc, char **argv) {
    std::signal(SIGPIPE, SIG_IGN);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    CompositeCanvas::set(1920, 1080);
    test::TempDir dir;
    thumbnails(dir);
    meterTick(dir);
    return 0;
}
