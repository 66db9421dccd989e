#include "SarvondelStudio/sources/CaptureRequest.h"

#include <gtest/gtest.h>

namespace dorv::sources {
namespace {

// Decimal fps is scaled to thousandths and rounded, so span(5, 30) runs from 5000/1000 to
// 30000/1000.
RateRange span(double low, double high) {
    auto rate = [](double v) { return Rate{std::int64_t(v * 1000 + 0.5), 1000}; };
    return {rate(low), rate(high)};
}

DeviceInfo device(const std::string &id, const std::string &name) {
    return {id, name, "/dev/video0", {}, std::nullopt};
}

// The rows trace these rules. "1920X1080" is accepted in upper case, and 30000/1001 is read as a
// fraction. An incomplete size "1920x" or a zero denominator gives 0. The dshow form has no id,
// and its name ends at ":audio". A size "0x1080" is dropped whole and "abc" reads as 0. A bare
// name serves as both id and name, and a rate of 2000 reads as 0.
TEST(CaptureRequest, ReadsTextsOfEveryEdition) {
    struct Case {
        const char *text;
        std::optional<std::string> id;
        std::vector<std::string> names;
        int width, height;
        double fps;
        std::optional<std::string> subType;
    } cases[] = {
        {"fmt://v4l2?video=usb-Cam&name=Cam%20HD&video_size=1920X1080&framerate=30000/1001&pixel_format=nv12",
         "usb-Cam",
         {"Cam HD", "usb-Cam"},
         1920,
         1080,
         30000.0 / 1001,
         "NV12"},
        {"fmt://avfoundation?video=AB12&name=Cam%20HD&video_size=1920x&framerate=30/0",
         "AB12",
         {"Cam HD", "AB12"},
         0,
         0,
         0,
         std::nullopt},
        {"fmt://dshow?video=USB Capture HDMI:audio=Mic&video_size=0x1080&framerate=abc&vcodec=mjpeg",
         std::nullopt,
         {"USB Capture HDMI"},
         0,
         0,
         0,
         "MJPG"},
        {"FaceTime HD Camera", "FaceTime HD Camera", {"FaceTime HD Camera"}, 0, 0, 0, std::nullopt},
        {"fmt://v4l2?video=x&name=x&framerate=2000", "x", {"x"}, 0, 0, 0, std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        CaptureRequest request(c.text);
        EXPECT_EQ(request.deviceID, c.id);
        EXPECT_EQ(request.names, c.names);
        EXPECT_EQ(request.width, c.width);
        EXPECT_EQ(request.height, c.height);
        EXPECT_NEAR(request.fps, c.fps, 1e-9);
        EXPECT_EQ(request.subType, c.subType);
    }
    // The fps is written with a comma as decimal separator, so 29.97 becomes "29,97".
    EXPECT_EQ(CaptureRequest("fmt://v4l2?video=a&video_size=1920x1080&framerate=29.97&pixel_format=nv12").formatText(),
              "1920x1080 29,97 fps NV12");
    // Letters are lowercased, and the spaces and the "+" are dropped.
    EXPECT_EQ(CaptureRequest::normalized("USB Capture HDMI 4K+"), "usbcapturehdmi4k");
}

TEST(CaptureRequest, FindsDevicesByIdThenUniqueNames) {
    // One name carries a trailing space, and two devices share the name "Twin", so name matching
    // is tested both for tolerance and for ambiguity.
    std::vector<DeviceInfo> devices = {device("id-1", "cam hd "), device("id-2", "usb-capture hdmi"),
                                       device("id-3", "Twin"), device("id-4", "Twin")};
    // Returns the found device's uniqueId, or "none" when findDevice gives nothing.
    auto found = [&](const char *text) {
        auto d = CaptureRequest(text).findDevice(devices);
        return d ? d->uniqueId : std::string("none");
    };
    EXPECT_EQ(found("fmt://v4l2?video=id-3&name=Twin"), "id-3");                 // the id tells twins apart
    EXPECT_EQ(found("fmt://avfoundation?video=AB12&name=Cam%20HD"), "id-1");     // stale id, first pass
    EXPECT_EQ(found("fmt://dshow?video=USB Capture HDMI:audio=Mic"), "id-2");    // second pass
    EXPECT_EQ(found("fmt://avfoundation?video=gone&name=Twin"), "none");         // two share the name
    EXPECT_EQ(found("fmt://dshow?video=USB Capture HDMI 4K:audio=Mic"), "none"); // no pass matches
    // A lavfi URL whose video value is neither an id nor a device name finds nothing.
    EXPECT_EQ(found("fmt://lavfi?video=testsrc"), "none");
}

TEST(CaptureRequest, ChoosesTheClosestFormatAndDuration) {
    DeviceInfo cam = device("id", "Cam");
    cam.formats = {
        {v4l2Code("YUYV"), 1920, 1080, {span(5, 30)}},
        {v4l2Code("NV12"), 1920, 1080, {span(1, 60)}},
        {v4l2Code("UYVY"), 1280, 720, {span(30, 30)}},
    };
    // The active format is UYVY 1280x720, fixed at 30 fps, which matters for requests that give
    // only a rate.
    cam.active = cam.formats[2];

    // With no subtype, YUYV is chosen although NV12 also covers 30 fps at that size.
    auto exact = CaptureRequest("fmt://v4l2?video=id&video_size=1920x1080&framerate=30").chooseFormat(cam);
    ASSERT_TRUE(exact);
    EXPECT_EQ(exact->format.code, v4l2Code("YUYV"));
    EXPECT_EQ(exact->frameRate->value(), 30);

    // The subtype picks NV12, and 25 fps lies inside its 1–60 range, so the rate returned is
    // exactly 25/1.
    auto inside =
        CaptureRequest("fmt://v4l2?video=id&video_size=1920x1080&framerate=25&pixel_format=nv12").chooseFormat(cam);
    ASSERT_TRUE(inside);
    EXPECT_EQ(inside->format.code, v4l2Code("NV12"));
    EXPECT_EQ(inside->frameRate, (Rate{25, 1}));

    // Against the 1–60 range, 29.97 becomes 30000/1001 but is not flagged exact, while 59.94 on
    // the next format gives 60 flagged exact.
    auto ntsc = CaptureRequest::frameDuration(cam.formats[1], 29.97);
    ASSERT_TRUE(ntsc);
    EXPECT_EQ(ntsc->rate, (Rate{30000, 1001}));
    EXPECT_FALSE(ntsc->exact);
    auto top = CaptureRequest::frameDuration({0, 1, 1, {span(1, 60)}}, 59.94);
    ASSERT_TRUE(top);
    EXPECT_TRUE(top->exact);
    EXPECT_DOUBLE_EQ(top->rate.value(), 60);

    // Only a rate: the active format, when it can run at that rate.
    EXPECT_EQ(CaptureRequest("fmt://v4l2?video=id&framerate=30").chooseFormat(cam)->format, cam.formats[2]);
    // The active format is fixed at 30, so 50 fps finds no format.
    EXPECT_FALSE(CaptureRequest("fmt://v4l2?video=id&framerate=50").chooseFormat(cam));
    // A size no format has, or a request with neither size nor rate, chooses nothing.
    EXPECT_FALSE(CaptureRequest("fmt://v4l2?video=id&video_size=640x480").chooseFormat(cam));
    EXPECT_FALSE(CaptureRequest("fmt://v4l2?video=id").chooseFormat(cam));
}

} // namespace
} // namespace dorv::sources
