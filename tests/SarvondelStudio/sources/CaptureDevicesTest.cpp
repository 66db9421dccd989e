#include "SarvondelStudio/sources/CaptureDevices.h"
#include "SarvondelStudio/sources/InMemoryCaptureBackend.h"
#include "SarvondelStudio/sources/V4l2Backend.h"
#include "tests/SarvondelStudio/sources/SourcesTestSupport.h"
#include "tests/support/core/TempDir.h"

#include <gtest/gtest.h>

namespace dorv::sources {
namespace {

// A range whose low and high bounds are the same rate, frames over seconds: fixed(30000, 1001) is
// about 29.97 fps and fixed(15, 2) is 7.5 fps.
RateRange fixed(std::int64_t frames, std::int64_t seconds = 1) {
    return {Rate{frames, seconds}, Rate{frames, seconds}};
}

// The first field is built from size, rate and subtype, so fmt(1920, 1080, 30, "NV12") gives
// "u1920x1080@30NV12" and each test format carries a distinct first field.
CaptureFormat fmt(int w, int h, int rate, const std::string &subType) {
    return {"u" + std::to_string(w) + "x" + std::to_string(h) + "@" + std::to_string(rate) + subType, w, h, rate,
            subType};
}

// Each row checks three lookups at once. Costs are 0 for the uncompressed YUV codes, 1 for RGB24,
// BGR4 and unknown codes, and 2 for MJPG and H264. Both the MJPG and JPEG codes show as "MJPG",
// and an unknown code shows as eight hex digits.
TEST(CaptureDevices, NamesCostsAndOptionsOfPixelCodes) {
    struct Case {
        std::uint32_t code;
        const char *name;
        int cost;
        std::optional<std::string> option;
    } cases[] = {
        {v4l2Code("YUYV"), "YUY2", 0, "pixel_format=yuyv422"}, {v4l2Code("UYVY"), "UYVY", 0, "pixel_format=uyvy422"},
        {v4l2Code("NV12"), "NV12", 0, "pixel_format=nv12"},    {v4l2Code("YU12"), "I420", 0, "pixel_format=yuv420p"},
        {v4l2Code("MJPG"), "MJPG", 2, "vcodec=mjpeg"},         {v4l2Code("JPEG"), "MJPG", 2, "vcodec=mjpeg"},
        {v4l2Code("H264"), "H264", 2, "vcodec=h264"},          {v4l2Code("RGB3"), "RGB24", 1, "pixel_format=rgb24"},
        {v4l2Code("BGR4"), "BGR4", 1, std::nullopt},           {0x01, "0x00000001", 1, std::nullopt},
    };
    for (const auto &c : cases) {
        // The loop body is shared, so the trace labels a failure with the row's name.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CaptureDevices::subTypeName(c.code), c.name);
        EXPECT_EQ(CaptureDevices::costOf(c.name), c.cost);
        EXPECT_EQ(CaptureDevices::urlOption(std::string(c.name)), c.option);
    }
    // When both keys are known, vcodec decides, and letter case is ignored: "MJPEG" gives MJPG
    // although pixel_format says nv12.
    EXPECT_EQ(CaptureDevices::subTypeFromOptions({{"vcodec", "MJPEG"}, {"pixel_format", "nv12"}}), "MJPG");
    // An unknown vcodec falls back to pixel_format, where BGR24 maps to the name RGB24.
    EXPECT_EQ(CaptureDevices::subTypeFromOptions({{"vcodec", "vp8"}, {"pixel_format", "BGR24"}}), "RGB24");
    EXPECT_EQ(CaptureDevices::subTypeFromOptions({{"pixel_format", "p010"}}), std::nullopt);
    // Matching ignores case and accepts the alias IYUV for the YU12 code, but distinct packings
    // such as YUYV and UYVY never match.
    EXPECT_TRUE(CaptureDevices::subTypeMatches(v4l2Code("NV12"), "nv12"));
    EXPECT_TRUE(CaptureDevices::subTypeMatches(v4l2Code("YU12"), "IYUV"));
    EXPECT_FALSE(CaptureDevices::subTypeMatches(v4l2Code("YUYV"), "UYVY"));
}

TEST(CaptureDevices, FormatsAreRoundedDeduplicatedAndOrdered) {
    DeviceInfo device{"usb-Cam_1", "Cam HD", "/dev/video0", {}, std::nullopt};
    // Entries cover several cases. One entry has two rates, and one holds 7.5 beside 0.25. A
    // second YUYV 1920x1080 entry repeats that key. One entry has no rate at all, and one has zero
    // width; that last one is absent from the result.
    device.formats = {
        {v4l2Code("MJPG"), 1280, 720, {fixed(30000, 1001), fixed(60)}},
        {v4l2Code("YUYV"), 1920, 1080, {fixed(15, 2), fixed(1, 4)}}, // 7.5 -> 8; 0.25 dropped
        {v4l2Code("YUYV"), 1920, 1080, {fixed(8)}},                  // same key as 7.5: skipped
        {v4l2Code("NV12"), 1280, 720, {fixed(60)}},
        {v4l2Code("YUYV"), 640, 480, {}}, // no rate: 0
        {v4l2Code("YUYV"), 0, 480, {fixed(30)}},
    };
    auto formats = CaptureDevices::formats(device);
    std::vector<std::string> texts;
    for (const auto &f : formats)
        texts.push_back(f.description());
    // The order is larger size first, then higher rate, then lower cost. At 1280x720 and 60 fps,
    // NV12 (cost 0) precedes MJPG (cost 2), and 30000/1001 is shown rounded to 30.
    EXPECT_EQ(texts, (std::vector<std::string>{
                         "1920x1080 @ 8 fps (YUY2, sem compressão)",
                         "1280x720 @ 60 fps (NV12, sem compressão)",
                         "1280x720 @ 60 fps (MJPG, comprimido: usa mais CPU)",
                         "1280x720 @ 30 fps (MJPG, comprimido: usa mais CPU)",
                         "640x480 @ 0 fps (YUY2, sem compressão)",
                     }));
    // The URL carries the id, the percent-encoded name, the size, the rate and the subtype's
    // option; formats[4], at 0 fps, gets no framerate parameter.
    EXPECT_EQ(formats[1].url,
              "fmt://v4l2?video=usb-Cam_1&name=Cam%20HD&video_size=1280x720&framerate=60&pixel_format=nv12");
    EXPECT_EQ(formats[4].url, "fmt://v4l2?video=usb-Cam_1&name=Cam%20HD&video_size=640x480&pixel_format=yuyv422");
    // With an empty name and no format, only the video id remains.
    device.name.clear();
    EXPECT_EQ(CaptureDevices::url(device, std::nullopt), "fmt://v4l2?video=usb-Cam_1");
}

TEST(CaptureDevices, PickerLinesFollowProgramRateAndSignal) {
    std::vector<CaptureFormat> formats = {fmt(1920, 1080, 60, "MJPG"), fmt(1920, 1080, 30, "NV12")};
    // At program rate 30, the NV12 30 fps format matches exactly and beats the faster MJPG.
    auto lines = CaptureDevices::choices(formats, std::nullopt, 30, false);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].format, formats[1]);
    lines = CaptureDevices::choices(formats, std::nullopt, 25, false);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].format, formats[0]); // the higher rate wins before the cost

    std::vector<CaptureFormat> withSignal = {fmt(1920, 1080, 30, "YUY2"), fmt(1920, 1080, 25, "YUY2"),
                                             fmt(1280, 720, 30, "YUY2")};
    CaptureFormat signal = fmt(1920, 1080, 25, "YUY2");
    // The lines are one per size. At 50 fps nothing matches, so the 1920x1080 line keeps the
    // signal's own 25 fps format and is marked as the current signal. The 1280x720 size gives the
    // second line.
    lines = CaptureDevices::choices(withSignal, signal, 50, false);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].description(), "1920x1080 @ 25 fps (YUY2, sem compressão) · sinal atual");
    // At 30 fps the 1920x1080 line moves to the 30 fps format, and its label then names the
    // signal's different rate.
    lines = CaptureDevices::choices(withSignal, signal, 30, false);
    EXPECT_EQ(lines[0].description(), "1920x1080 @ 30 fps (YUY2, sem compressão) · sinal atual a 25 fps");
    EXPECT_EQ(lines[1].description(), "1280x720 @ 30 fps (YUY2, sem compressão)");
    // Passing true lists every rate, so 1920x1080 yields two lines; the line after the signal's
    // carries no signal.
    lines = CaptureDevices::choices(withSignal, signal, 30, true);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].format.frameRate, 25); // only the signal's own rate carries it with every rate
    EXPECT_FALSE(lines[1].signal);

    // A signal absent from the device list, here 720x576 UYVY, comes first as its own line with
    // signal set to itself. An empty list still yields that line, and it yields nothing when there
    // is no signal.
    CaptureFormat elsewhere = fmt(720, 576, 25, "UYVY");
    lines = CaptureDevices::choices(withSignal, elsewhere, 30, false);
    EXPECT_EQ(lines.front().format, elsewhere);
    EXPECT_EQ(lines.front().signal, elsewhere);
    EXPECT_EQ(CaptureDevices::choices({}, elsewhere, 30, false).size(), 1u);
    EXPECT_TRUE(CaptureDevices::choices({}, std::nullopt, 30, false).empty());
}

TEST(CaptureDevices, SuggestsOnlyUncompressedExactMatches) {
    std::vector<CaptureFormat> formats = {fmt(1920, 1080, 30, "MJPG"), fmt(1920, 1080, 30, "BGR4"),
                                          fmt(1920, 1080, 30, "YUY2")};
    // A requested 29.97 is matched by the 30 fps entry; MJPG and BGR4 are passed over even at the
    // exact size and rate.
    EXPECT_EQ(CaptureDevices::suggested(formats, 1920, 1080, 29.97), formats[2]);
    EXPECT_EQ(CaptureDevices::suggested({formats[0], formats[1]}, 1920, 1080, 30), std::nullopt);
    // No entry of that size gives no suggestion.
    EXPECT_EQ(CaptureDevices::suggested(formats, 1280, 720, 30), std::nullopt);
}

TEST(CaptureDevices, ListingReportsAndLogsThroughTheDeviceLayer) {
    auto memory = std::make_shared<InMemoryCaptureBackend>();
    DeviceInfo cam{"id-1",
                   "USB Capture HDMI",
                   "/dev/video7",
                   {{v4l2Code("YUYV"), 1920, 1080, {fixed(30)}}},
                   DeviceFormat{v4l2Code("YUYV"), 1920, 1080, {fixed(30)}}};
    memory->plug(cam);
    // list() reads the installed backend, so the install must come first.
    CaptureBackend::install(memory);
    // Set before listing, so list() writes its per-device lines to the file that logText reads
    // back.
    CaptureDevices::setLogFile("capture-devices.log");
    auto devices = CaptureDevices::list();
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(CaptureDevices::lastReport(), "V4L2: 1 (USB Capture HDMI)");
    EXPECT_NE(test::logText("capture-devices.log")
                  .find("  USB Capture HDMI: 1 formato(s) · atual 1920x1080@30 YUY2 · fmt://v4l2?video=id-1&name="
                        "USB%20Capture%20HDMI"),
              std::string::npos);

    // The real backend over a folder without video nodes: the empty report.
    test::TempDir empty;
    // V4l2Backend is handed the folder it scans.
    CaptureBackend::install(std::make_shared<V4l2Backend>(empty.path().string()));
    EXPECT_TRUE(CaptureDevices::list().empty());
    EXPECT_EQ(CaptureDevices::lastReport(), "V4L2: 0");
    // Clearing the backend and log file keeps this test's globals from reaching later tests in the
    // process.
    CaptureBackend::install(nullptr);
    CaptureDevices::setLogFile(std::nullopt);
}

} // namespace
} // namespace dorv::sources
