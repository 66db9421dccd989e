/*
 * Checks MediaItemViewModel against hand-built MediaItems. probedFile makes a real one-byte file
 * and fills in the probe fields by hand, so the texts can be checked without decoding any media.
 * The tests cover the display texts for each kind of input, frame rate and input format, which
 * thumbnail files are refused, one notification per real change from each setter, and how volume,
 * mute, audio, loop and overlay reach a running runtime while a deck holds loop and playback.
 */
#include "SarvondelStudio/medialist/MediaItemViewModel.h"

#include "../foundation/TestDataHome.h"
#include "DorvCore/model/MediaItem.h"
#include "DorvCore/syncdoc/SyncSlate.h"
#include "SarvondelStudio/render/CompositeRenderer.h"
#include "core/TempDir.h"
#include "studio/SignalCount.h"

#include <QImage>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace dorv {
namespace {

std::shared_ptr<MediaItem> probedFile(const test::TempDir &dir, const std::string &name, double duration) {
    // The file exists so the item is not missing. The size text comes from sizeBytes, not from the
    // one byte on disk.
    auto item = MediaItem::fromFile(dir.write(name, "x").string());
    item->duration = duration;
    // 1572864 bytes, shown as 1.5 MB.
    item->sizeBytes = 3 * 1024 * 1024 / 2;
    item->width = 1920;
    item->height = 1080;
    item->fps = 25;
    item->codec = "h264";
    return item;
}

std::shared_ptr<MediaItem> compositeOf(int layers) {
    auto item = MediaItem::fromComposite("Mosaico");
    for (int i = 0; i < layers; ++i)
        item->layers.push_back(std::make_shared<CompositeLayer>([&](LayerData &d) {
            d.kind = LayerSourceKind::color;
            d.source = "#FF0000";
        }));
    return item;
}

TEST(MediaItemViewModelTest, TextsByKind) {
    test::TempDir dir;
    struct Case {
        const char *label;
        std::function<std::shared_ptr<MediaItem>()> make;
        std::string duration, size, resolution, codec, kind, trim;
        // Cases that leave these out get false and nullopt.
        bool missing = false;
        std::optional<std::string> solidColor = std::nullopt;
    };
    const Case cases[] = {
        {"capture", [] { return MediaItem::fromCapture("fmt://v4l2?device=/dev/video9", "Câmera"); }, "AO VIVO", "", "",
         "", "CAPTURA", ""},
        {"screen", [] { return MediaItem::fromScreen(1, 0, 0, 1920, 1080, 30, true); }, "AO VIVO", "", "1920x1080", "",
         "TELA", ""},
        {"ndi", [] { return MediaItem::fromNdi("ESTUDIO (Saída 1)"); }, "AO VIVO", "", "", "", "NDI", ""},
        {"image",
         [&] {
             auto item = probedFile(dir, "logo.png", 0);
             item->codec.clear();
             item->fps = 0;
             return item;
         },
         "—", "1.5 MB", "1920x1080", "", "IMAGEM", ""},
        {"audio",
         [&] {
             // With no width or height, the resolution becomes the audio-only label. The codec is
             // shown upper-cased.
             auto item = probedFile(dir, "trilha.wav", 90);
             item->width = item->height = 0;
             item->codec = "pcm_s16le";
             item->fps = 0;
             return item;
         },
         "01:30", "1.5 MB", "♪ só áudio", "PCM_S16LE", "♪ ÁUDIO", ""},
        {"composite", [] { return compositeOf(3); }, "—", "0 B", "3 camada(s)", "", "COMPOSTO", ""},
        {"colour", [] { return MediaItem::fromSolidColor("#00FF00"); }, "—", "0 B", "1 camada(s)", "", "COR", "", false,
         "#00FF00"},
        {"test card", [] { return MediaItem::fromTestCard(); }, "—", "0 B", "1 camada(s)", "", "TESTE", ""},
        {"trimmed",
         [&] {
             // IN 5 and OUT 60 leave 55 s, marked with the scissors. This geometry adds "+ crop"
             // after "ajustado", and the trim parts are joined with " · ".
             auto item = probedFile(dir, "abertura.mp4", 90);
             item->inPoint = 5;
             item->outPoint = 60;
             item->fadeInMs = 500;
             item->geometry = InputGeometry(0, 0, 960, 540, 0, 0.1, 0, 0);
             return item;
         },
         "00:55 ✂", "1.5 MB", "1920x1080", "H264 · 25 FPS", "",
         "IN 00:05 → OUT 01:00 · fade-in 500 ms · ajustado + crop"},
        {"in only, fade-out",
         [&] {
             // With no OUT, the length runs to the end: 90 − 5 = 85 s, shown as 01:25.
             auto item = probedFile(dir, "b.mp4", 90);
             item->inPoint = 5;
             item->fadeOutMs = 1000;
             return item;
         },
         "01:25 ✂", "1.5 MB", "1920x1080", "H264 · 25 FPS", "", "IN 00:05 · fade-out 1000 ms"},
        {"in past the end",
         [&] {
             // An IN past the 10 s length shows 00:00 rather than a negative time.
             auto item = probedFile(dir, "c.mp4", 10);
             item->inPoint = 12;
             return item;
         },
         "00:00 ✂", "1.5 MB", "1920x1080", "H264 · 25 FPS", "", "IN 00:12"},
        {"geometry only",
         [&] {
             auto item = probedFile(dir, "d.mp4", 10);
             item->geometry = InputGeometry(0, 0, 960, 540);
             return item;
         },
         "00:10", "1.5 MB", "1920x1080", "H264 · 25 FPS", "", "ajustado"},
        {"hevc 30",
         [&] {
             auto item = probedFile(dir, "e.mov", 10);
             item->codec = "hevc";
             item->fps = 30;
             return item;
         },
         "00:10", "1.5 MB", "1920x1080", "HEVC · 30 FPS", "", ""},
        {"hevc no rate",
         [&] {
             // With no frame rate, the codec text drops its FPS part.
             auto item = probedFile(dir, "f.mov", 10);
             item->codec = "hevc";
             item->fps = 0;
             return item;
         },
         "00:10", "1.5 MB", "1920x1080", "HEVC", "", ""},
        {"missing",
         [&] {
             auto item = probedFile(dir, "g.mp4", 10);
             // The path points at a file that does not exist, which marks the item missing.
             item->path = (dir.path() / "sumiu.mp4").string();
             return item;
         },
         "00:10", "1.5 MB", "1920x1080", "H264 · 25 FPS", "", "", true},
        {"sync placeholder",
         [&] {
             auto item = probedFile(dir, "h.mp4", 10);
             // A sync placeholder path has no file behind it, yet the item is not reported
             // missing.
             item->path = SyncSlate::copying(item->id);
             return item;
         },
         "00:10", "1.5 MB", "1920x1080", "H264 · 25 FPS", "", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        auto item = c.make();
        MediaItemViewModel vm(item);
        EXPECT_EQ(vm.id(), item->id);
        EXPECT_EQ(vm.name(), item->name);
        EXPECT_EQ(vm.durationText(), c.duration);
        EXPECT_EQ(vm.sizeText(), c.size);
        EXPECT_EQ(vm.resolutionText(), c.resolution);
        EXPECT_EQ(vm.codecText(), c.codec);
        EXPECT_EQ(vm.kindText(), c.kind);
        EXPECT_EQ(vm.trimText(), c.trim);
        // Any non-empty trim text counts as trim or fades, including geometry alone.
        EXPECT_EQ(vm.hasTrimOrFades(), !c.trim.empty());
        EXPECT_EQ(vm.isMissing(), c.missing);
        EXPECT_EQ(vm.solidColor(), c.solidColor);
    }
}

TEST(MediaItemViewModelTest, FrameRateTextsAndFileFormat) {
    // At most two decimals, with trailing zeros dropped: 23.976 rounds to 23.98 and 59.999 to 60.
    EXPECT_EQ(MediaItemViewModel::frameRateText(29.97), "29.97");
    EXPECT_EQ(MediaItemViewModel::frameRateText(23.976), "23.98");
    EXPECT_EQ(MediaItemViewModel::frameRateText(12.5), "12.5");
    EXPECT_EQ(MediaItemViewModel::frameRateText(59.999), "60");

    test::TempDir dir;
    auto file = probedFile(dir, "a.mp4", 10);
    file->fps = 29.97;
    EXPECT_EQ(MediaItemViewModel(file).inputFormat(), (VideoFormat{1920, 1080, 29.97}));
    file->fps = 0;
    // Without a frame rate there is no format.
    EXPECT_EQ(MediaItemViewModel(file).inputFormat(), std::nullopt);
    // A live input without a runtime reports nothing yet; images never do.
    EXPECT_EQ(MediaItemViewModel(MediaItem::fromCapture("fmt://v4l2?framerate=30", "Cam")).inputFormat(), std::nullopt);
    EXPECT_EQ(MediaItemViewModel(probedFile(dir, "b.png", 0)).inputFormat(), std::nullopt);
}

TEST(MediaItemViewModelTest, ThumbnailIsReadOnlyFromASmallRegularFile) {
    test::TempDir dir;
    QImage picture(32, 18, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    std::string png = (dir.path() / "still.png").string();
    ASSERT_TRUE(picture.save(QString::fromStdString(png)));
    std::string fifo = (dir.path() / "pipe.png").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::string big = (dir.path() / "big.png").string();
    {
        int fd = ::open(big.c_str(), O_CREAT | O_WRONLY, 0600);
        ASSERT_GE(fd, 0);
        // One byte over the limit. ftruncate sets the size without writing any data.
        ASSERT_EQ(::ftruncate(fd, MediaItemViewModel::maxThumbnailBytes + 1), 0);
        ::close(fd);
    }

    auto item = probedFile(dir, "clip.mp4", 10);
    item->thumbnailPath = png;
    MediaItemViewModel vm(item);
    ASSERT_FALSE(vm.thumbnail().isNull());
    EXPECT_EQ(vm.thumbnail().size(), QSize(32, 18));
    // A FIFO must not block the main thread, and neither it, a huge file, a folder nor garbage replaces
    // the picture already shown.
    for (const std::string &bad : {fifo, big, dir.path().string(), dir.write("junk.png", "not a png").string()}) {
        SCOPED_TRACE(bad);
        EXPECT_TRUE(MediaItemViewModel::loadThumbnail(bad).isNull());
        item->thumbnailPath = bad;
        // A new counter for each path, so each iteration expects zero emissions of its own.
        test::SignalCount spy(vm.thumbnailChanged);
        vm.refreshFromModel();
        EXPECT_FALSE(vm.thumbnail().isNull());
        EXPECT_EQ(spy.count(), 0);
    }
}

TEST(MediaItemViewModelTest, SignalsFireOncePerRealChange) {
    auto item = MediaItem::fromSolidColor("#112233");
    MediaItemViewModel vm(item);
    int loops = 0, routings = 0, overlays = 0, gains = 0;
    std::vector<SignalToken> tokens{
        vm.loopChanged.add([&](MediaItemViewModel *who) { loops += who == &vm; }),
        vm.audioRoutingChanged.add([&](MediaItemViewModel *who) { routings += who == &vm; }),
        vm.overlayChanged.add([&](MediaItemViewModel *who) { overlays += who == &vm; }),
        vm.gainChanged.add([&](MediaItemViewModel *who) { gains += who == &vm; }),
    };
    test::SignalCount changed(vm.changed);
    test::SignalCount names(vm.nameChanged);
    test::SignalCount peaks(vm.peakChanged);

    // Each setter is called twice with the same value; the second call must not notify.
    vm.setLoop(true);
    vm.setLoop(true);
    EXPECT_EQ(loops, 1);
    EXPECT_TRUE(item->loop);
    vm.setAudioOn(true);
    vm.setAudioOn(true);
    EXPECT_EQ(routings, 1);
    vm.setIsOverlay(true);
    vm.setIsOverlay(true);
    EXPECT_EQ(overlays, 1);
    // Becoming an overlay also changes audio routing, so routings goes from 1 to 2.
    EXPECT_EQ(routings, 2);
    vm.setVolume(3);
    vm.setVolume(3);
    vm.setMuted(true);
    vm.setMuted(true);
    // Volume and mute each emit once.
    EXPECT_EQ(gains, 2);
    EXPECT_EQ(vm.volume(), 3);
    vm.setName("Fundo");
    vm.setName("Fundo");
    EXPECT_EQ(names.count(), 1);
    // Live values notify their own signal but not `changed`.
    int before = changed.count();
    vm.setPeak(0.5f);
    vm.setPeak(0.5f);
    vm.setRemainingText("-00:10");
    EXPECT_EQ(peaks.count(), 1);
    EXPECT_EQ(changed.count(), before);
    vm.setIsCollapsed(true);
    // Collapse is written to the model as well.
    EXPECT_TRUE(item->collapsed);
    vm.toggleCollapse();
    EXPECT_FALSE(vm.isCollapsed());
    EXPECT_FALSE(item->collapsed);
    // The handlers are cancelled while the counters they write to are still alive.
    for (auto &token : tokens)
        token.cancel();
}

TEST(MediaItemViewModelTest, RuntimeReceivesVolumeLimitedAndLoopUnlessADeckHoldsIt) {
    auto item = MediaItem::fromSolidColor("#112233");
    MediaItemViewModel vm(item);
    // The runtime must exist before the setters run, so the values have somewhere to go.
    vm.ensureRuntime(true);
    auto runtime = vm.runtime();
    ASSERT_TRUE(runtime);
    struct Case {
        double volume;
        float gain;
    };
    // Volume reaches the runtime as a gain: 3 is capped at 2, -1 becomes 0, 0.5 passes through,
    // and NaN falls back to 1.
    for (Case c : {Case{3, 2}, Case{-1, 0}, Case{0.5, 0.5f}, Case{std::nan(""), 1}}) {
        vm.setVolume(c.volume);
        EXPECT_EQ(runtime->inputGain.load(), c.gain) << c.volume;
    }
    vm.setMuted(true);
    EXPECT_TRUE(runtime->muted);
    vm.setAudioOn(true);
    EXPECT_TRUE(runtime->audioOnFlag);

    vm.setLoop(true);
    EXPECT_TRUE(runtime->loop());
    // The same value again still reaches model and runtime.
    runtime->setLoop(false);
    item->loop = false;
    vm.setLoop(true);
    EXPECT_TRUE(runtime->loop());
    EXPECT_TRUE(item->loop);
    // A deck owns the loop of what it plays.
    vm.deckUsers = 1;
    // With a deck user, the model takes the new loop value but the runtime keeps its own.
    vm.setLoop(false);
    EXPECT_TRUE(runtime->loop());
    EXPECT_FALSE(item->loop);
    vm.deckUsers = 0;
    vm.resetRuntime(false);
}

TEST(MediaItemViewModelTest, OverlayResumesOnlyAnIdleRuntimeOnNoDeck) {
    auto item = MediaItem::fromSolidColor("#112233");
    MediaItemViewModel onDeck(item);
    onDeck.ensureRuntime(true);
    onDeck.deckUsers = 1;
    int overlays = 0, routings = 0;
    auto t1 = onDeck.overlayChanged.add([&](MediaItemViewModel *) { ++overlays; });
    auto t2 = onDeck.audioRoutingChanged.add([&](MediaItemViewModel *) {
        EXPECT_EQ(overlays, 1); // after overlayChanged
        ++routings;
    });
    // With a deck holding the input, making it an overlay does not start its runtime.
    onDeck.setIsOverlay(true);
    EXPECT_EQ(overlays, 1);
    EXPECT_EQ(routings, 1);
    EXPECT_FALSE(onDeck.isInputPlaying());
    EXPECT_FALSE(onDeck.runtime()->isPlaying());
    onDeck.deckUsers = 0;
    onDeck.resetRuntime(false);

    MediaItemViewModel idle(MediaItem::fromSolidColor("#445566"));
    idle.ensureRuntime(true);
    // No deck holds this input, so its idle runtime starts playing.
    idle.setIsOverlay(true);
    EXPECT_TRUE(idle.isInputPlaying());
    EXPECT_TRUE(idle.runtime()->isPlaying());
    idle.resetRuntime(false);
}

} // namespace
} // namespace dorv
