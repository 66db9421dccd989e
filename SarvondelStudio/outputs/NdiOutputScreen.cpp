/*
 * Runs one NDI output on a detached thread around a shared SendThread core. The source's
 * subscription callback stores each new picture and its index in the core and wakes the loop. Each
 * cycle, the loop snapshots source state under gate and picture, size, layout and card under
 * boxes. It then draws a test card or the picture through its plan, reuses the last result when
 * nothing changed, and sends it. The public setters write the same core under those locks, and
 * dispose stops the loop, waits for it, then cancels the subscription and closes the sender. Where
 * both mutexes are held, gate is taken first.
 */
#include "SarvondelStudio/outputs/NdiOutputScreen.h"

#include "DorvCore/model/SliceBlit.h"
#include "DorvCore/util/Clock.h"
#include "SarvondelStudio/cards/ScreenTestCard.h"
#include "SarvondelStudio/foundation/Log.h"
#include "SarvondelStudio/foundation/Thread.h"
#include "SarvondelStudio/outputs/NdiSender.h"
#include "SarvondelStudio/render/ProgramCompositor.h"
#include "SarvondelStudio/render/ScreenRenderer.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <set>
#include <vector>

namespace dorv {

// Shared by the screen object and the thread's lambda, and held weakly by the subscription
// callback.
struct NdiOutputScreen::SendThread {
    std::string name;
    std::unique_ptr<NdiSender> sender;

    // The gate: source, program flag, subscription and generation change together.
    std::mutex gate;
    // Guarded by gate. setSource replaces these together with a generation bump, and the loop
    // reads them under the same lock as the picture.
    std::shared_ptr<ComposedFrameSource> source;
    RateSource rate;
    bool program = false;
    SignalToken subscription;
    int generation = 0;

    std::mutex boxes; // the newest picture, layout, card, error, size, wake count, flags
    std::condition_variable wake;
    // Counts wakes since the loop last ran. The loop resets it to zero, so pictures arriving
    // during one send collapse into one cycle that sends the newest.
    int wakes = 0;
    bool finished = false;
    std::condition_variable finishedSignal;
    bool running = true;
    PixelBufferRef latest;
    // -1 until a picture arrives after start or after setSource; the loop skips such cycles.
    std::int64_t latestIndex = -1;
    std::shared_ptr<const ScreenLayout> layout;
    std::shared_ptr<const ScreenTestCard> card;
    double cardSince = 0;
    std::optional<std::string> error;
    int width = 2, height = 2;
    bool gpuAllowed = true;
    std::int64_t sent = 0;
    std::optional<std::string> failoverName, failoverUrl;

    // Raising the counter under the lock means a wake sent just before the loop starts waiting is
    // not lost.
    void signal() {
        {
            std::lock_guard hold(boxes);
            ++wakes;
        }
        wake.notify_all();
    }

    // Callers hold gate, because this writes subscription and reads source. The callback captures
    // the core weakly, so a live subscription doesn't keep a released core alive.
    void subscribe(const std::shared_ptr<SendThread> &self) {
        std::weak_ptr<SendThread> weak = self;
        subscription = source->subscribe([weak](const PixelBufferRef &picture, std::int64_t index) {
            auto core = weak.lock();
            if (!core)
                return;
            {
                std::lock_guard hold(core->boxes);
                core->latest = picture;
                core->latestIndex = index;
                ++core->wakes;
            }
            core->wake.notify_all();
        });
    }

    void loop();
};

namespace {

// What the last cycle sent, so that an unchanged picture is sent again without drawing.
struct Last {
    // Index and generation of the last cycle that passed the skip test, recorded even when that
    // cycle failed.
    std::int64_t index = -1;
    int generation = -1;
    PixelBufferRef picture;
    std::shared_ptr<const ScreenLayout> layout;
    int width = 0, height = 0;
    bool program = false;
    bool card = false;
    // The last GPU result, or bgrx when the last send used the CPU bytes. Either lets an unchanged
    // picture go out again without drawing.
    PixelBufferRef uyvy;
    bool bgrx = false;
};

} // namespace

void NdiOutputScreen::SendThread::loop() {
    // The renderer is attempted once per thread, on the first cycle that allows the GPU. If
    // construction throws, every later cycle draws on the processor.
    std::unique_ptr<ScreenRenderer> renderer;
    bool rendererTried = false;
    std::vector<std::uint8_t> bytes;
    int bytesW = 0, bytesH = 0;
    // Consecutive failed frames. logged keeps each failure text already written, so each kind is
    // logged once per thread.
    int failures = 0;
    std::set<std::string> logged;
    Last last;
    const std::string drawFailed = "não conseguiu desenhar a imagem";
    const std::string refused = "o NDI não aceitou o quadro";

    for (;;) {
        {
            std::unique_lock hold(boxes);
            if (!running)
                break;
            // The 500 ms timeout only lets the loop recheck running; a timeout without wakes
            // starts no cycle.
            if (!wake.wait_for(hold, std::chrono::milliseconds(500), [&] { return wakes > 0 || !running; }))
                continue;
            wakes = 0;
            if (!running)
                break;
        }
        PixelBufferRef picture;
        std::int64_t index;
        int g;
        bool isProgram;
        double fps;
        {
            // setSource clears latest while holding gate, so this read can't fall between its
            // generation bump and that clearing.
            std::lock_guard hold(gate);
            {
                std::lock_guard boxesHold(boxes);
                picture = latest;
                index = latestIndex;
            }
            g = generation;
            isProgram = program;
            // With no rate function the sender is given 30.
            fps = rate ? rate() : 30;
        }
        std::shared_ptr<const ScreenLayout> cycleLayout;
        std::shared_ptr<const ScreenTestCard> cycleCard;
        double since;
        int w, h;
        bool gpu;
        {
            std::lock_guard hold(boxes);
            // The layout applies only when the source is the program.
            cycleLayout = isProgram ? layout : nullptr;
            cycleCard = card;
            since = cardSince;
            w = width;
            h = height;
            gpu = gpuAllowed;
        }
        // A cycle needs a new index or a new generation. A wake from setTestCard alone therefore
        // sends nothing until the source publishes again.
        if (!picture || index < 0 || (index == last.index && g == last.generation))
            continue;
        if (gpu && !rendererTried) {
            rendererTried = true;
            try {
                renderer = std::make_unique<ScreenRenderer>();
            } catch (const std::exception &) {
                renderer.reset();
            }
        }
        // Gives the CPU buffer at this cycle's size, 4 bytes per pixel, zero-filled whenever the
        // size changes.
        auto cpuBuffer = [&]() -> std::uint8_t * {
            if (bytesW != w || bytesH != h) {
                bytes.assign(std::size_t(w) * std::size_t(h) * 4, 0);
                bytesW = w;
                bytesH = h;
            }
            return bytes.data();
        };

        std::optional<std::string> failure;
        PixelBufferRef uyvy;
        bool bgrx = false;
        std::int64_t frameIndex = std::max<std::int64_t>(index, 0);
        if (cycleCard) {
            // The card is planned with no layout, and bar is the sweep's span at the time since
            // the card was set.
            ScreenPlan plan = SliceMath::plan(nullptr, cycleCard->width, cycleCard->height, w, h);
            auto bar = ScreenTestCard::sweep(w, Clock::seconds() - since);
            if (gpu && renderer)
                uyvy = renderer->renderUyvy(plan, cycleCard->buffer, std::nullopt, std::nullopt,
                                            ScreenRenderer::Sweep{int(bar.x), int(bar.width)});
            if (!uyvy) {
                const PixelBufferRef &card = cycleCard->buffer;
                if (card && card->format() == PixelFormat::bgra && card->baseAddress()) {
                    std::uint8_t *dst = cpuBuffer();
                    SliceBlit::render(plan, card->baseAddress(), card->width(), card->height(),
                                      std::int64_t(card->bytesPerRow()), card->width(), card->height(), dst,
                                      std::int64_t(w) * 4);
                    // The CPU bar sets every pixel from bar.x to bar.x + bar.width, clamped to 0
                    // and w, to 0xFF in all four bytes on every row.
                    std::int64_t end = std::min<std::int64_t>(bar.x + bar.width, w);
                    for (int y = 0; y < h; ++y)
                        for (std::int64_t x = std::max<std::int64_t>(bar.x, 0); x < end; ++x)
                            std::fill_n(dst + (std::size_t(y) * w + std::size_t(x)) * 4, 4, std::uint8_t(0xFF));
                    bgrx = true;
                } else {
                    failure = drawFailed;
                }
            }
        } else {
            // Resending without drawing needs the last send to have been a picture, not a card.
            // Picture, layout, size and program flag must match, and its result must still be held
            // as a GPU buffer or CPU bytes.
            bool same = !last.card && picture == last.picture && cycleLayout == last.layout && w == last.width &&
                        h == last.height && isProgram == last.program && (last.uyvy || (last.bgrx && !bytes.empty()));
            if (same) {
                uyvy = last.uyvy;
                bgrx = last.bgrx;
            } else {
                ScreenPlan plan = SliceMath::plan(cycleLayout.get(), picture->width(), picture->height(), w, h);
                if (gpu && renderer)
                    uyvy = renderer->renderUyvy(plan, picture);
                if (!uyvy) {
                    if (picture->format() == PixelFormat::bgra && picture->baseAddress()) {
                        SliceBlit::render(plan, picture->baseAddress(), picture->width(), picture->height(),
                                          std::int64_t(picture->bytesPerRow()), picture->width(), picture->height(),
                                          cpuBuffer(), std::int64_t(w) * 4);
                        bgrx = true;
                    } else {
                        failure = drawFailed;
                        // Forgets the last picture so a later cycle redraws instead of resending.
                        last.picture.reset();
                    }
                }
            }
        }
        if (!failure) {
            bool ok = uyvy ? sender->sendBuffer(uyvy, frameIndex, fps)
                           : sender->sendCopy(bytes.data(), w, h, frameIndex, fps);
            if (!ok)
                failure = refused;
        }
        // A good frame clears the failure count and error text and records what was sent, so an
        // unchanged picture can reuse it.
        if (!failure) {
            failures = 0;
            std::lock_guard hold(boxes);
            error.reset();
            ++sent;
            last.picture = picture;
            last.layout = cycleLayout;
            last.width = w;
            last.height = h;
            last.program = isProgram;
            last.card = cycleCard != nullptr;
            last.uyvy = uyvy;
            // Recorded only when there is no GPU buffer, so a reused frame takes one path.
            last.bgrx = bgrx && !uyvy;
        } else {
            if (logged.insert(*failure).second)
                Log::write("ndi.log", name + ": quadro perdido (" + *failure + ")");
            // Thirty failures in a row, drawing or sending, publish an error, close the sender and
            // end the loop.
            if (++failures >= 30) {
                {
                    std::lock_guard hold(boxes);
                    error = "A saída NDI parou depois de 30 quadros com falha (" + *failure + ").";
                }
                Log::write("ndi.log", name + ": encerrada depois de 30 quadros com falha (" + *failure + ")");
                sender->close();
                break;
            }
            // A drawing failure sets an error at once. A refused send leaves error unchanged until
            // thirty failures accumulate.
            if (*failure == drawFailed) {
                std::lock_guard hold(boxes);
                error = "A saída NDI não conseguiu desenhar a imagem.";
            }
        }
        // Recorded even on failure, so a failed picture isn't retried until a newer index or
        // generation arrives.
        last.index = index;
        last.generation = g;
    }
    // dispose waits on finishedSignal for this flag.
    std::lock_guard hold(boxes);
    finished = true;
    finishedSignal.notify_all();
}

std::pair<int, int> NdiOutputScreen::limitSize(int width, int height) {
    // Widths below 3 become 2, 16384 and above become 16384, and others lose their low bit, so
    // 1921 gives 1920. Heights below 3 become 2 and are capped at 16384, but may stay odd: 1081
    // stays 1081.
    int w = width < 3 ? 2 : width >= 16384 ? 16384 : (width & ~1);
    int h = height < 3 ? 2 : std::min(height, 16384);
    return {w, h};
}

std::shared_ptr<NdiOutputScreen> NdiOutputScreen::make(const std::string &name,
                                                       std::shared_ptr<ProgramCompositor> source, bool program,
                                                       int width, int height,
                                                       std::shared_ptr<const ScreenLayout> layout) {
    // The rate closure holds the compositor weakly and returns 30 once it is gone.
    std::weak_ptr<ProgramCompositor> weak = source;
    return make(
        name, std::static_pointer_cast<ComposedFrameSource>(source),
        [weak] {
            auto held = weak.lock();
            return held ? held->fps() : 30.0;
        },
        program, width, height, std::move(layout));
}

std::shared_ptr<NdiOutputScreen> NdiOutputScreen::make(const std::string &name,
                                                       std::shared_ptr<ComposedFrameSource> source, RateSource rate,
                                                       bool program, int width, int height,
                                                       std::shared_ptr<const ScreenLayout> layout) {
    auto core = std::make_shared<SendThread>();
    core->name = name;
    core->sender = NdiSender::create(name); // throws before anything starts
    auto [w, h] = limitSize(width, height);
    core->width = w;
    core->height = h;
    core->layout = std::move(layout);
    core->source = std::move(source);
    core->rate = std::move(rate);
    core->program = program;
    {
        std::lock_guard hold(core->gate);
        core->subscribe(core);
    }
    // The lambda's shared_ptr keeps the core alive until loop returns, after dispose or thirty
    // failures.
    Thread thread = startThread("Dorv NDI screen", ThreadQos::userInteractive, [core] { core->loop(); });
    thread.detach();
    return std::shared_ptr<NdiOutputScreen>(new NdiOutputScreen(name, core));
}

NdiOutputScreen::NdiOutputScreen(std::string name, std::shared_ptr<SendThread> core)
    : name_(std::move(name)), core_(std::move(core)) {}

NdiOutputScreen::~NdiOutputScreen() {
    dispose();
}

// Gives 0 once disposed and clamps a negative count from the sender to 0.
int NdiOutputScreen::connections() const {
    {
        std::lock_guard hold(core_->boxes);
        if (!core_->running)
            return 0;
    }
    return std::max(core_->sender->connections(), 0);
}

// Runs once; later calls, including the destructor's, return at once. It wakes the loop and waits
// at most two seconds for finished. Only then, under gate, does it cancel the subscription and
// close the sender.
void NdiOutputScreen::dispose() {
    {
        std::lock_guard hold(core_->boxes);
        if (!core_->running)
            return;
        core_->running = false;
    }
    core_->wake.notify_all();
    {
        std::unique_lock hold(core_->boxes);
        core_->finishedSignal.wait_for(hold, std::chrono::seconds(2), [&] { return core_->finished; });
    }
    std::lock_guard hold(core_->gate);
    core_->subscription.cancel();
    core_->sender->close();
}

// The same source with the same program flag is ignored, even if rate differs. Otherwise the
// generation bump lets the new source's first picture go out even when its index equals the last
// one sent. Clearing latest keeps an old picture from being sent under the new generation.
void NdiOutputScreen::setSource(std::shared_ptr<ComposedFrameSource> source, RateSource rate, bool program) {
    std::lock_guard hold(core_->gate);
    if (source == core_->source && program == core_->program)
        return;
    core_->subscription.cancel();
    core_->source = std::move(source);
    core_->rate = std::move(rate);
    core_->program = program;
    ++core_->generation;
    {
        std::lock_guard boxes(core_->boxes);
        core_->latest.reset();
        core_->latestIndex = -1;
    }
    core_->subscribe(core_);
}

void NdiOutputScreen::setSource(std::shared_ptr<ProgramCompositor> source, bool program) {
    std::weak_ptr<ProgramCompositor> weak = source;
    setSource(
        std::static_pointer_cast<ComposedFrameSource>(source),
        [weak] {
            auto held = weak.lock();
            return held ? held->fps() : 30.0;
        },
        program);
}

// A changed size fails the reuse test, so the next cycle with a new picture redraws.
void NdiOutputScreen::resize(int width, int height) {
    auto [w, h] = limitSize(width, height);
    std::lock_guard hold(core_->boxes);
    core_->width = w;
    core_->height = h;
}

void NdiOutputScreen::setFailover(const std::optional<std::string> &name, const std::optional<std::string> &url) {
    // Matching the stored values skips the sender update and the log line.
    if (name == core_->failoverName && url == core_->failoverUrl)
        return;
    core_->failoverName = name;
    core_->failoverUrl = url;
    core_->sender->setFailover(name, url);
    Log::write("ndi.log", "failover of " + name_ + ": " + (name ? *name + " (" + url.value_or("?") + ")" : "none"));
}

void NdiOutputScreen::setTestCard(std::shared_ptr<const ScreenTestCard> card) {
    bool changed;
    bool running;
    {
        std::lock_guard hold(core_->boxes);
        changed = card != core_->card;
        if (changed) {
            core_->card = std::move(card);
            // Setting cardSince restarts the bar's sweep. The loop is signalled only when the card
            // changed and the output still runs.
            core_->cardSince = Clock::seconds();
        }
        running = core_->running;
    }
    if (changed && running)
        core_->signal();
}

void NdiOutputScreen::setLayout(std::shared_ptr<const ScreenLayout> layout) {
    std::lock_guard hold(core_->boxes);
    core_->layout = std::move(layout);
}

std::pair<int, int> NdiOutputScreen::size() const {
    std::lock_guard hold(core_->boxes);
    return {core_->width, core_->height};
}

std::optional<std::string> NdiOutputScreen::error() const {
    std::lock_guard hold(core_->boxes);
    return core_->error;
}

// Read every cycle. Turning it off switches to the CPU path but keeps a renderer already made.
void NdiOutputScreen::setGpuAllowed(bool allowed) {
    std::lock_guard hold(core_->boxes);
    core_->gpuAllowed = allowed;
}

std::int64_t NdiOutputScreen::framesSent() const {
    std::lock_guard hold(core_->boxes);
    return core_->sent;
}

} // namespace dorv
