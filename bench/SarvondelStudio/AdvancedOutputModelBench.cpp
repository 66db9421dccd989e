// The advanced output editor's costs against the 16.7 ms frame of a 60 Hz display: one edit of a screen
// with 64 slices (stage rectangles and warnings recomputed), and a screen test card drawn at 1920 x 1080,
// 7680 x 2160 and at the 2^25-pixel cap, split into what stays on the main thread (the card's
// description) and the drawing, which runs on a worker.
#include "SarvondelStudio/advancedoutput/AdvancedOutputModel.h"
#include "SarvondelStudio/cards/ScreenTestCard.h"

#include <QGuiApplication>
#include <benchmark/benchmark.h>

using namespace dorv;

namespace {

constexpr double frameMs = 1000.0 / 60.0;

// A host with one LED screen of the given size and slices; nothing else is used here.
class BenchHost : public AdvancedOutputHost {
public:
    OutputScreenModel led;
    TestCardMap cards;
    Signal<> outputs, slave, pushed;
    Signal<> &outputsChanged() override { return outputs; }
    Signal<> &slaveChanged() override { return slave; }
    Signal<> &testCardsChanged() override { return pushed; }
    bool isSlave() const override { return false; }
    bool testCardOnAir() const override { return false; }
    bool identifying() const override { return false; }
    TestCardMap &testCards() override { return cards; }
    std::string statusText() const override { return {}; }
    void setStatusText(const std::string &) override {}
    FrameRateChoice outputFrameRate() const override { return {30, false}; }
    std::shared_ptr<FramePresenter> programFrames() const override { return nullptr; }
    std::vector<OutputScreenModel> screenModels() const override { return {led}; }
    std::optional<std::string> applyScreens(const std::vector<OutputScreenModel> &) override { return {}; }
    void pushCards() override {}
    void setIdentify(bool) override {}
    std::vector<OutputMonitorChoice> monitorChoices() const override { return {}; }
    std::optional<std::string> monitorOf(const OutputScreenId &) const override { return {}; }
    void setMonitor(const OutputScreenId &, const std::string &) override {}
    bool canAddScreen() const override { return false; }
    std::optional<std::string> addScreen() override { return {}; }
    bool advancedOutputMode() const override { return false; }
    void setAdvancedOutputMode(bool) override {}
    bool canRemoveScreen(const OutputScreenId &) const override { return false; }
    std::optional<std::string> removeScreen(const OutputScreenId &) override { return {}; }
};

std::shared_ptr<BenchHost> hostWith(std::int64_t width, std::int64_t height, int slices) {
    auto host = std::make_shared<BenchHost>();
    host->led.id = OutputScreenId{true, std::nullopt};
    host->led.title = "Saída (LED)";
    host->led.program = true;
    host->led.monitorWidth = width;
    host->led.monitorHeight = height;
    host->led.monitorLabel = "Monitor 2";
    std::vector<OutputSlice> list;
    for (auto &piece : SliceLayouts::flow(1920, 1080, 8, slices / 8, width))
        list.push_back(piece);
    if (!list.empty())
        host->led.keys.slices = list;
    return host;
}

// "of_frame": the time of one iteration as a share of a 60 Hz frame (1 = the whole frame).
void report(benchmark::State &state) {
    state.counters["of_frame"] = benchmark::Counter(frameMs / 1000.0, benchmark::Counter::kIsIterationInvariantRate |
                                                                          benchmark::Counter::kInvert);
}

// One stage drag step on a screen of 64 slices: the draft changes and the stage, the warnings and the
// fields are recomputed.
void BM_EditRefresh64Slices(benchmark::State &state) {
    CompositeCanvas::set(1920, 1080);
    auto host = hostWith(1920, 1080, 64);
    auto model = AdvancedOutputModel::create(host, AdvancedOutputAsker());
    std::int64_t step = 0;
    for (auto _ : state) {
        const std::int64_t index = step % 64;
        model->setSliceRect(index, {step % 100, 0, 240, 270}, true);
        ++step;
    }
    report(state);
    model->dispose();
}
BENCHMARK(BM_EditRefresh64Slices)->Unit(benchmark::kMicrosecond);

// The card's description: what the main thread does for every redraw.
void BM_CardSpec(benchmark::State &state) {
    CompositeCanvas::set(1920, 1080);
    auto host = hostWith(state.range(0), state.range(1), 64);
    auto model = AdvancedOutputModel::create(host, AdvancedOutputAsker());
    for (auto _ : state)
        benchmark::DoNotOptimize(model->cardSpec(*model->screens()[0]));
    report(state);
    model->dispose();
}
BENCHMARK(BM_CardSpec)->Args({1920, 1080})->Args({7680, 2160})->Args({8192, 8192})->Unit(benchmark::kMicrosecond);

// The drawing of the card (on the worker): what the main thread would stand still for if it drew.
void BM_CardRender(benchmark::State &state) {
    CompositeCanvas::set(1920, 1080);
    auto host = hostWith(state.range(0), state.range(1), 64);
    auto model = AdvancedOutputModel::create(host, AdvancedOutputAsker());
    const TestCardSpec spec = model->cardSpec(*model->screens()[0]);
    for (auto _ : state)
        benchmark::DoNotOptimize(ScreenTestCard::render(spec));
    report(state);
    state.counters["pixels"] = double(spec.width * spec.height);
    model->dispose();
}
BENCHMARK(BM_CardRender)
    ->Args({1920, 1080})
    ->Args({7680, 2160})
    ->Args({8192, 8192})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);

} // namespace

int main(int argc, char **argv) {
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
