/*
 * Tests the source that plays a capture device, mostly against an in-memory backend. The test
 * drives the device's life through the backend with plug, unplug, fail and deliver. The fixture's
 * make wires each source's failed signal into texts, and TearDown cancels the tokens so no handler
 * outlives the fixture. The frames are real pixel bytes made by ffmpeg, and the converted picture
 * is checked at its middle pixel. Other tests cover the system V4L2 backend with no device nodes
 * and the sharing of one open device through LiveSources.
 */
#include "SarvondelStudio/sources/CaptureDeviceSource.h"
#include "SarvondelStudio/render/FrameSlot.h"
#include "SarvondelStudio/render/LayerRegistry.h"
#include "SarvondelStudio/render/LiveSources.h"
#include "SarvondelStudio/sources/CaptureDevices.h"
#include "SarvondelStudio/sources/InMemoryCaptureBackend.h"
#include "SarvondelStudio/sources/LiveSourceProviders.h"
#include "SarvondelStudio/sources/V4l2Backend.h"
#include "tests/SarvondelStudio/sources/SourcesTestSupport.h"
#include "tests/support/core/ProcessRun.h"
#include "tests/support/core/TempDir.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace dorv::sources {
namespace {

// The lowest and highest rate are both frames/1, so the line offers one fixed rate.
RateRange fixedRange(std::int64_t frames) {
    return {Rate{frames, 1}, Rate{frames, 1}};
}

// The active format is the YUYV 1080p at 30 line, which the choices mark as the current signal.
DeviceInfo usbCapture() {
    DeviceInfo device{"usb-Capture_HDMI-video-index0", "USB Capture HDMI", "/dev/video4", {}, std::nullopt};
    device.formats = {{v4l2Code("MJPG"), 1920, 1080, {fixedRange(60)}},
                      {v4l2Code("YUYV"), 1920, 1080, {fixedRange(30)}}};
    device.active = device.formats[1];
    return device;
}

// One 64 x 32 picture of a colour in a raw pixel format or as a JPEG, made by the ffmpeg program.
std::string picture(const std::string &colour, const std::string &pixelFormat) {
    // Uses a lavfi colour source at 64x32 and writes a single frame to standard output, which
    // runProcess returns as out.
    std::vector<std::string> args = {"ffmpeg",    "-v", "error", "-f", "lavfi", "-i", "color=" + colour + ":s=64x32",
                                     "-frames:v", "1"};
    // MJPEG gets a JPEG encoder and yuvj422p. Every other format is written as raw frames in the
    // given pixel format.
    if (pixelFormat == "mjpeg")
        args.insert(args.end(), {"-c:v", "mjpeg", "-pix_fmt", "yuvj422p", "-f", "mjpeg", "-"});
    else
        args.insert(args.end(), {"-pix_fmt", pixelFormat, "-f", "rawvideo", "-"});
    auto run = test::runProcess(args);
    if (run.exitCode != 0)
        throw std::runtime_error(run.err);
    return run.out;
}

CapturedFrame frameOf(const std::string &bytes, std::uint32_t code) {
    // The frame points into the bytes of `bytes` without copying them, so that string must outlive
    // the deliver call that takes the frame.
    return {code, 64, 32, reinterpret_cast<const std::uint8_t *>(bytes.data()), bytes.size(), 0};
}

// The BGRA value in the middle of the slot's picture.
std::array<int, 3> middle(FrameSlot &slot) {
    // Returns -1s when there is no frame or it is not BGRA, so the colour checks fail instead of
    // reading foreign memory.
    auto frame = slot.read();
    if (!frame || !frame->buffer || frame->buffer->format() != PixelFormat::bgra)
        return {-1, -1, -1};
    // Row 16 of 32, column 32 of 64, at 4 bytes per pixel. p[0..2] are then blue, green and red.
    const std::uint8_t *p = frame->buffer->baseAddress() + frame->buffer->bytesPerRow() * 16 + 32 * 4;
    return {p[0], p[1], p[2]};
}

struct CaptureDeviceSourceTest : ::testing::Test {
    std::shared_ptr<InMemoryCaptureBackend> backend = std::make_shared<InMemoryCaptureBackend>();
    std::vector<std::string> texts;
    std::vector<SignalToken> tokens;

    std::shared_ptr<CaptureDeviceSource> make(const std::string &text) {
        auto source = CaptureDeviceSource::make(text, backend);
        // The token is kept so TearDown can cancel it before the fixture whose texts the handler
        // fills is gone.
        tokens.push_back(source->failed().add([this](const std::string &t) { texts.push_back(t); }));
        return source;
    }
    void TearDown() override {
        for (auto &token : tokens)
            token.cancel();
    }
};

TEST_F(CaptureDeviceSourceTest, PicksTheUncompressedLineAndPlaysAWindowsTextFromEveryPixelFormat) {
    DeviceInfo device = usbCapture();
    auto listed = CaptureDevices::describe({device});
    // With rate 30 and every-rate off, only the YUYV line at 30 remains. With every-rate on, the
    // MJPEG line at 60 joins it, making 2.
    auto lines = CaptureDevices::choices(listed[0].formats, listed[0].current, 30, false);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].description(), "1920x1080 @ 30 fps (YUY2, sem compressão) · sinal atual");
    EXPECT_EQ(CaptureDevices::suggested(listed[0].formats, 1920, 1080, 30)->subType, "YUY2");
    EXPECT_EQ(CaptureDevices::choices(listed[0].formats, listed[0].current, 30, true).size(), 2u);

    backend->plug(device);
    // A dshow text naming the device by its name, with an audio part, still finds the plugged
    // device.
    auto source = make("fmt://dshow?video=USB Capture HDMI:audio=Mic");
    std::pair<int, int> size;
    tokens.push_back(source->sourceSize().add([&](int w, int h) { size = {w, h}; }));
    source->start();
    ASSERT_TRUE(test::waitUntil([&] { return backend->openStreams(device.uniqueId) == 1; }));
    EXPECT_FALSE(backend->openings(device.uniqueId)[0].format); // no size or rate asked: the device's own
    EXPECT_DOUBLE_EQ(source->activeFrameRate(), 30);

    struct Case {
        const char *pixelFormat;
        std::uint32_t code;
        const char *colour;
        std::array<int, 3> bgr;
    } cases[] = {{"yuyv422", v4l2Code("YUYV"), "red", {0, 0, 255}},
                 {"nv12", v4l2Code("NV12"), "blue", {255, 0, 0}},
                 {"mjpeg", v4l2Code("MJPG"), "lime", {0, 255, 0}},
                 {"yuv420p", v4l2Code("YU12"), "white", {255, 255, 255}}};
    // Each case delivers one picture in a pixel format the device might send. The middle pixel
    // must match the expected BGR within 24 per channel, which allows for conversion rounding.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.pixelFormat);
        std::string bytes = picture(c.colour, c.pixelFormat);
        ASSERT_EQ(backend->deliver(device.uniqueId, frameOf(bytes, c.code)), 1);
        auto got = middle(*source->frame());
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(got[std::size_t(i)], c.bgr[std::size_t(i)], 24);
    }
    // A frame shorter than its size needs is not read.
    std::string shortFrame = picture("red", "yuyv422").substr(0, 100);
    std::int64_t version = source->frame()->version();
    backend->deliver(device.uniqueId, frameOf(shortFrame, v4l2Code("YUYV")));
    EXPECT_EQ(source->frame()->version(), version);
    EXPECT_TRUE(test::waitUntil([&] { return size == std::pair{64, 32}; }));
    EXPECT_TRUE(texts.empty());
    source->dispose();
    // dispose closes the stream at once, with no wait needed.
    EXPECT_EQ(backend->openStreams(device.uniqueId), 0);
}

TEST_F(CaptureDeviceSourceTest, UnplugReportsOnceAndReplugReopensByItself) {
    DeviceInfo device = usbCapture();
    backend->plug(device);
    // The size and rate asked for in the text select the YUYV 1080p at 30 line for the opening.
    auto source =
        make("fmt://v4l2?video=" + device.uniqueId + "&name=USB%20Capture%20HDMI&video_size=1920x1080&framerate=30");
    source->start();
    ASSERT_TRUE(test::waitUntil([&] { return source->isOpen(); }));
    auto open = backend->openings(device.uniqueId).at(0);
    ASSERT_TRUE(open.format);
    EXPECT_EQ(open.format->code, v4l2Code("YUYV"));

    backend->unplug(device.uniqueId);
    // The unplug and this fault report the same loss, yet only one text may come of them.
    backend->fail(device.uniqueId, {ENODEV, "gone"}); // a late second report of the same loss
    ASSERT_TRUE(test::waitUntil([&] { return !texts.empty() && source->waitingForDevice(); }));
    // A predicate that never holds makes waitUntil a 0.3 second pause, giving a duplicate text
    // time to arrive.
    test::waitUntil([] { return false; }, 0.3);
    EXPECT_EQ(texts, std::vector<std::string>{"Dispositivo de captura desconectado: USB Capture HDMI"});

    backend->plug(device);
    // The source reopens the device on its own when it returns, which is its second opening.
    ASSERT_TRUE(test::waitUntil([&] { return source->isOpen() && source->openings() == 2; }));
    std::string bytes = picture("red", "yuyv422");
    backend->deliver(device.uniqueId, frameOf(bytes, v4l2Code("YUYV")));
    std::string log = test::logText("capture.log");
    EXPECT_NE(log.find("Captura: USB Capture HDMI conectado, reabrindo"), std::string::npos);
    EXPECT_NE(log.find("Captura: USB Capture HDMI recebendo quadros 64x32"), std::string::npos);

    // After pictures arrived, the same loss is reported again.
    backend->unplug(device.uniqueId);
    ASSERT_TRUE(test::waitUntil([&] { return texts.size() == 2; }));
    source->dispose();
}

TEST_F(CaptureDeviceSourceTest, MissingDeviceAndRefusedOpeningsSayWhy) {
    // The id AB12 matches no device. The failure text uses the decoded name, and plugging a device
    // with another id named "cam hd" then opens the source, so the name matches regardless of
    // letter case.
    auto absent = make("fmt://avfoundation?video=AB12&name=Cam%20HD");
    absent->start();
    ASSERT_TRUE(test::waitUntil([&] { return texts.size() == 1; }));
    EXPECT_EQ(texts[0], "Dispositivo de captura não encontrado: Cam HD");
    DeviceInfo cam{"id-cam", "cam hd", "/dev/video1", {}, std::nullopt};
    backend->plug(cam);
    ASSERT_TRUE(test::waitUntil([&] { return absent->isOpen(); }));
    absent->dispose();

    texts.clear();
    DeviceInfo locked{"id-locked", "Locked", "/dev/video2", {}, std::nullopt};
    backend->plug(locked);
    // An EACCES fault on opening yields the permission text, and the source does not wait for the
    // device to return.
    backend->setOpenFault(locked.uniqueId, CaptureFault{EACCES, "Permission denied"});
    auto refused = make("fmt://v4l2?video=id-locked");
    refused->start();
    ASSERT_TRUE(test::waitUntil([&] { return texts.size() == 1; }));
    EXPECT_EQ(texts[0], CaptureText::permission);
    EXPECT_FALSE(refused->waitingForDevice());
    refused->dispose();

    // A text that names no device, or another kind of source, opens nothing.
    texts.clear();
    // A lavfi text has no device in it, so the failure names its video value.
    auto lavfi = make("fmt://lavfi?video=testsrc");
    lavfi->start();
    ASSERT_TRUE(test::waitUntil([&] { return texts.size() == 1; }));
    EXPECT_EQ(texts[0], "Dispositivo de captura não encontrado: testsrc");
    lavfi->dispose();
}

TEST_F(CaptureDeviceSourceTest, TheSystemBackendWithoutDevicesSaysTheDeviceIsMissing) {
    test::TempDir noNodes;
    // The system backend reads an empty folder, so it finds no device nodes and the source waits
    // for the device.
    auto system = std::make_shared<V4l2Backend>(noNodes.path().string());
    auto source = CaptureDeviceSource::make("fmt://v4l2?video=usb-Cam&name=Cam%20HD", system);
    // This source is made outside the fixture's make, so its token is added by hand for TearDown.
    tokens.push_back(source->failed().add([this](const std::string &t) { texts.push_back(t); }));
    source->start();
    ASSERT_TRUE(test::waitUntil([&] { return !texts.empty(); }));
    EXPECT_EQ(texts, std::vector<std::string>{"Dispositivo de captura não encontrado: Cam HD"});
    EXPECT_TRUE(source->waitingForDevice());
    source->dispose();
}

TEST_F(CaptureDeviceSourceTest, LayersWithTheSameTextShareOneOpenDevice) {
    DeviceInfo device = usbCapture();
    backend->plug(device);
    // The backend is installed globally so the providers' capture factory uses it, and it is
    // removed at the end.
    CaptureBackend::install(backend);
    LayerRegistry registry;
    installProviders(registry);
    const CaptureDeviceFactory make = registry.providers().captureDevice;
    auto first = LiveSources::acquire("fmt://dshow?video=USB Capture HDMI:audio=Mic", make);
    // A text that differs only in letter case gets the same source object.
    auto second = LiveSources::acquire("FMT://DSHOW?video=usb capture hdmi:audio=Mic", make);
    ASSERT_TRUE(first);
    EXPECT_EQ(first, second);
    first->start();
    second->start();
    ASSERT_TRUE(test::waitUntil([&] { return backend->openStreams(device.uniqueId) == 1; }));
    // The second holder keeps the stream open after the first release. Only the last release
    // closes it, and the device was opened once in all.
    LiveSources::release("fmt://dshow?video=USB Capture HDMI:audio=Mic", first);
    EXPECT_EQ(backend->openStreams(device.uniqueId), 1);
    LiveSources::release("FMT://DSHOW?video=usb capture hdmi:audio=Mic", second);
    EXPECT_EQ(backend->openStreams(device.uniqueId), 0);
    EXPECT_EQ(backend->openings(device.uniqueId).size(), 1u);
    CaptureBackend::install(nullptr);
}

} // namespace
} // namespace dorv::sources
