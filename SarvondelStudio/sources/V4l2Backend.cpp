/*
 * Lists the V4L2 capture nodes in a device folder and reads their formats, frame sizes and rates
 * through ioctl queries. It opens a chosen node with libavdevice's v4l2 input, then hands the
 * context to an AvStream that reads packets on its own thread until stopped or failed. A Watch
 * thread polls an inotify descriptor and an eventfd, and emits devicesChanged when a video node
 * appears, disappears or changes attributes. CaptureBackend::current creates a V4l2Backend on
 * first use unless another backend was installed before.
 */
#include "SarvondelStudio/sources/V4l2Backend.h"

#include "DorvCore/util/UnfairLock.h"
#include "SarvondelStudio/foundation/Thread.h"
#include "SarvondelStudio/render/FFmpeg.h"

extern "C" {
#include <libavdevice/avdevice.h>
#include <libavformat/avformat.h>
}

#include <linux/videodev2.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace dorv::sources {
namespace {

// Repeats the ioctl when a signal interrupts it. Any other failure is returned with errno left as
// the kernel set it.
int xioctl(int fd, unsigned long request, void *arg) {
    int result;
    do {
        result = ioctl(fd, request, arg);
    } while (result < 0 && errno == EINTR);
    return result;
}

// V4L2 name fields are fixed-size arrays that need not end in a terminator, so the length is
// capped at the field's size.
std::string text(const __u8 *chars, std::size_t size) {
    std::size_t length = strnlen(reinterpret_cast<const char *>(chars), size);
    return std::string(reinterpret_cast<const char *>(chars), length);
}

Rate rateOf(const v4l2_fract &interval) {
    // A frame interval of n/d seconds is d/n frames a second.
    return Rate{std::int64_t(interval.denominator), std::int64_t(interval.numerator ? interval.numerator : 1)};
}

std::vector<RateRange> rangesOf(int fd, std::uint32_t code, int width, int height) {
    std::vector<RateRange> ranges;
    v4l2_frmivalenum interval{};
    interval.pixel_format = code;
    interval.width = std::uint32_t(width);
    interval.height = std::uint32_t(height);
    // Enumeration ends when the ioctl fails, which happens once the index runs past the last
    // entry.
    for (interval.index = 0; xioctl(fd, VIDIOC_ENUM_FRAMEINTERVALS, &interval) == 0; ++interval.index) {
        if (interval.type == V4L2_FRMIVAL_TYPE_DISCRETE) {
            Rate rate = rateOf(interval.discrete);
            ranges.push_back({rate, rate});
        } else {
            // The longest interval is the lowest rate.
            ranges.push_back({rateOf(interval.stepwise.max), rateOf(interval.stepwise.min)});
            // A stepwise or continuous interval is reported once, at index 0, and covers the whole
            // span, so there is nothing further to enumerate.
            break;
        }
    }
    return ranges;
}

std::vector<DeviceFormat> formatsOf(int fd) {
    std::vector<DeviceFormat> formats;
    v4l2_fmtdesc description{};
    description.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    for (description.index = 0; xioctl(fd, VIDIOC_ENUM_FMT, &description) == 0; ++description.index) {
        v4l2_frmsizeenum size{};
        size.pixel_format = description.pixelformat;
        // Nested enumeration: for every pixel format, every frame size, and for each size, its
        // frame intervals.
        for (size.index = 0; xioctl(fd, VIDIOC_ENUM_FRAMESIZES, &size) == 0; ++size.index) {
            if (size.type == V4L2_FRMSIZE_TYPE_DISCRETE) {
                int w = int(size.discrete.width), h = int(size.discrete.height);
                formats.push_back({description.pixelformat, w, h, rangesOf(fd, description.pixelformat, w, h)});
            } else {
                // A continuous span of sizes is offered at its largest size.
                int w = int(size.stepwise.max_width), h = int(size.stepwise.max_height);
                formats.push_back({description.pixelformat, w, h, rangesOf(fd, description.pixelformat, w, h)});
                // As with intervals, a stepwise size range is a single entry, so enumeration stops
                // after it.
                break;
            }
        }
    }
    return formats;
}

std::optional<DeviceFormat> activeOf(int fd) {
    v4l2_format format{};
    format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (xioctl(fd, VIDIOC_G_FMT, &format) != 0)
        return std::nullopt;
    // Holds the size and pixel format currently set on the device. It gets at most one range, and
    // only when the driver reports a frame interval.
    DeviceFormat active{format.fmt.pix.pixelformat, int(format.fmt.pix.width), int(format.fmt.pix.height), {}};
    v4l2_streamparm parm{};
    parm.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    // A zero numerator means the driver gave no current interval. In that case active keeps an
    // empty range list.
    if (xioctl(fd, VIDIOC_G_PARM, &parm) == 0 && parm.parm.capture.timeperframe.numerator > 0) {
        Rate rate = rateOf(parm.parm.capture.timeperframe);
        active.ranges.push_back({rate, rate});
    }
    return active;
}

// The stable names udev gives a node, by device identity.
std::string stableId(const std::string &node, const std::string &busInfo, const std::string &card) {
    // If the by-id folder does not exist, the error_code form leaves the iterator empty and the
    // fallback below is used.
    std::error_code error;
    std::filesystem::path folder("/dev/v4l/by-id");
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(folder, error)) {
        std::error_code resolve;
        auto target = std::filesystem::canonical(entry.path(), resolve);
        // Only links that resolve exactly to node match, so node must already be written as a
        // canonical path.
        if (!resolve && target == std::filesystem::path(node))
            names.push_back(entry.path().filename().string());
    }
    // Sorting makes the choice repeatable when several by-id links point to the same node.
    std::sort(names.begin(), names.end());
    if (!names.empty())
        return names.front();
    // Without a by-id link, bus info is used, and the card name only when bus info is empty.
    return busInfo.empty() ? card : busInfo;
}

bool isVideoNodeName(const std::string &name) {
    // Accepts "video" followed by one or more digits only. "video0" and "video12" pass, while
    // "video" and "video-legacy" do not.
    return name.rfind("video", 0) == 0 && name.size() > 5 &&
           std::all_of(name.begin() + 5, name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::uint32_t codeOf(const AVCodecParameters &parameters) {
    // MJPEG packets are identified by codec id. The raw formats are identified by pixel format,
    // and any other returns 0.
    if (parameters.codec_id == AV_CODEC_ID_MJPEG)
        return v4l2Code("MJPG");
    switch (parameters.format) {
    case AV_PIX_FMT_YUYV422:
        return v4l2Code("YUYV");
    case AV_PIX_FMT_UYVY422:
        return v4l2Code("UYVY");
    case AV_PIX_FMT_NV12:
        return v4l2Code("NV12");
    case AV_PIX_FMT_YUV420P:
        return v4l2Code("YU12");
    case AV_PIX_FMT_RGB24:
        return v4l2Code("RGB3");
    case AV_PIX_FMT_BGR24:
        return v4l2Code("BGR3");
    default:
        return 0;
    }
}

class AvStream : public CaptureStream {
public:
    AvStream(FFmpeg::FormatPtr context, std::optional<DeviceFormat> active, CaptureBackend::FrameHandler frames,
             CaptureBackend::FaultHandler ended)
        : context_(std::move(context)), active_(std::move(active)) {
        // The thread gets its own copies of the flag pointer and the raw context pointer. It never
        // touches the AvStream object itself.
        auto stopping = stopping_;
        AVFormatContext *context_ptr = context_.get();
        thread_ = startThread("dorv.capture.frames", ThreadQos::userInteractive,
                              [stopping, context_ptr, frames = std::move(frames), ended = std::move(ended)] {
                                  run(stopping, context_ptr, frames, ended);
                              });
    }
    ~AvStream() override { stop(); }

    // The thread is joined before the context is reset, so the reader never uses a freed context.
    // Calling stop twice is harmless because the join and the reset are guarded.
    void stop() override {
        stopping_->store(true);
        if (thread_.joinable())
            thread_.join();
        context_.reset();
    }
    std::optional<DeviceFormat> activeFormat() const override { return active_; }

    std::shared_ptr<std::atomic<bool>> stopping_ = std::make_shared<std::atomic<bool>>(false);

private:
    static void run(const std::shared_ptr<std::atomic<bool>> &stopping, AVFormatContext *context,
                    const CaptureBackend::FrameHandler &frames, const CaptureBackend::FaultHandler &ended) {
        FFmpeg::PacketPtr packet(av_packet_alloc());
        // With no packet or no stream, the thread returns without calling ended.
        if (!packet || context->nb_streams < 1)
            return;
        const AVCodecParameters &parameters = *context->streams[0]->codecpar;
        std::uint32_t code = codeOf(parameters);
        while (!stopping->load()) {
            int result = av_read_frame(context, packet.get());
            // A packet read while stopping is not delivered, even when the read succeeded.
            if (stopping->load())
                break;
            if (result == AVERROR(EAGAIN)) {
                // When no packet is ready, sleep 2 ms and try again, so the loop does not spin.
                usleep(2000);
                continue;
            }
            if (result < 0) {
                // AVERROR of an errno is that errno negated, so values between -4095 and -1 map
                // back to it. Other codes, such as libav's own tagged errors, become EIO.
                ended(CaptureFault{result > -4096 ? -result : EIO, FFmpeg::errorText(result)});
                break;
            }
            // The frame points into the packet's buffer, which is released right after frames
            // returns. The handler must copy any data it keeps.
            CapturedFrame frame{code, parameters.width, parameters.height, packet->data, std::size_t(packet->size), 0};
            frames(frame);
            av_packet_unref(packet.get());
        }
    }

    FFmpeg::FormatPtr context_;
    std::optional<DeviceFormat> active_;
    Thread thread_;
};

} // namespace

struct V4l2Backend::Watch {
    // -1 marks a descriptor that was never opened, so the destructor closes only real descriptors.
    int inotify = -1;
    int wake = -1;
    std::atomic<bool> stopping{false};
    Thread thread;
};

V4l2Backend::V4l2Backend(std::string devFolder) : devFolder_(std::move(devFolder)), watch_(std::make_shared<Watch>()) {
    watch_->inotify = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    watch_->wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    // If any setup step fails, no watch thread starts and devicesChanged never fires. The
    // descriptors that did open are still closed by the destructor.
    if (watch_->inotify < 0 || watch_->wake < 0 ||
        inotify_add_watch(watch_->inotify, devFolder_.c_str(), IN_CREATE | IN_DELETE | IN_ATTRIB | IN_MOVED_TO) < 0)
        return;
    auto watch = watch_;
    // The raw pointer stays valid because the destructor joins this thread before changed_ is
    // destroyed.
    auto *changed = &changed_;
    watch_->thread = startThread("dorv.capture.watch", ThreadQos::utility, [watch, changed] {
        alignas(inotify_event) char buffer[4096];
        while (!watch->stopping.load()) {
            pollfd fds[2] = {{watch->inotify, POLLIN, 0}, {watch->wake, POLLIN, 0}};
            // An infinite wait. The destructor wakes it by writing to the eventfd, and EINTR just
            // goes round the loop again.
            if (poll(fds, 2, -1) < 0 && errno != EINTR)
                break;
            if (watch->stopping.load())
                break;
            bool video = false;
            ssize_t length;
            // The descriptor is non-blocking, so the reads drain every queued event and stop at
            // the first read that fails with EAGAIN.
            while ((length = read(watch->inotify, buffer, sizeof buffer)) > 0) {
                for (char *at = buffer; at < buffer + length;) {
                    auto *event = reinterpret_cast<inotify_event *>(at);
                    if (event->len > 0 && isVideoNodeName(event->name))
                        video = true;
                    // Each record is a header plus len bytes of padded name, so this steps to the
                    // next event in the buffer.
                    at += sizeof(inotify_event) + event->len;
                }
            }
            // Emitted on the watch thread, at most once per wakeup, however many video events
            // arrived together.
            if (video)
                changed->emit();
        }
    });
}

V4l2Backend::~V4l2Backend() {
    // The flag is set before the eventfd write, so the woken thread sees it and exits instead of
    // polling again.
    watch_->stopping.store(true);
    if (watch_->wake >= 0) {
        std::uint64_t one = 1;
        [[maybe_unused]] auto written = write(watch_->wake, &one, sizeof one);
    }
    if (watch_->thread.joinable())
        watch_->thread.join();
    if (watch_->inotify >= 0)
        close(watch_->inotify);
    if (watch_->wake >= 0)
        close(watch_->wake);
}

Signal<> &V4l2Backend::devicesChanged() {
    return changed_;
}

std::vector<DeviceInfo> V4l2Backend::devices() {
    std::vector<std::pair<int, std::string>> nodes;
    std::error_code error;
    for (const auto &entry : std::filesystem::directory_iterator(devFolder_, error)) {
        std::string name = entry.path().filename().string();
        if (isVideoNodeName(name))
            nodes.push_back({std::atoi(name.c_str() + 5), entry.path().string()});
    }
    // Sorting by number, not by text, puts video2 before video10.
    std::sort(nodes.begin(), nodes.end());
    std::vector<DeviceInfo> devices;
    for (const auto &[number, node] : nodes) {
        struct stat info {};
        // Skips entries that are gone or are not character devices.
        if (stat(node.c_str(), &info) != 0 || !S_ISCHR(info.st_mode))
            continue;
        int fd = ::open(node.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        v4l2_capability capability{};
        if (xioctl(fd, VIDIOC_QUERYCAP, &capability) == 0) {
            std::uint32_t caps =
                (capability.capabilities & V4L2_CAP_DEVICE_CAPS) ? capability.device_caps : capability.capabilities;
            if (caps & V4L2_CAP_VIDEO_CAPTURE) {
                DeviceInfo device;
                device.name = text(capability.card, sizeof capability.card);
                device.node = node;
                device.uniqueId = stableId(node, text(capability.bus_info, sizeof capability.bus_info), device.name);
                device.formats = formatsOf(fd);
                device.active = activeOf(fd);
                devices.push_back(std::move(device));
            }
        }
        // Closed on every path once the open succeeded, whether the node was listed or not.
        close(fd);
    }
    return devices;
}

std::string V4l2Backend::inputFormatName(std::uint32_t code) {
    if (code == v4l2Code("YUYV"))
        return "yuyv422";
    if (code == v4l2Code("UYVY"))
        return "uyvy422";
    if (code == v4l2Code("NV12"))
        return "nv12";
    if (code == v4l2Code("YU12"))
        return "yuv420p";
    if (code == v4l2Code("RGB3"))
        return "rgb24";
    if (code == v4l2Code("MJPG") || code == v4l2Code("JPEG"))
        return "mjpeg";
    // Other codes give an empty name, and open then sets no input_format, which leaves the choice
    // to the device.
    return {};
}

std::unique_ptr<CaptureStream> V4l2Backend::open(const DeviceInfo &device, const OpenRequest &request,
                                                 FrameHandler frames, FaultHandler ended, CaptureFault &fault) {
    static std::once_flag registered;
    // Registers the libavdevice inputs once per process, even when several threads open devices at
    // the same time.
    std::call_once(registered, [] { avdevice_register_all(); });
    // Only a character device this backend listed is opened, with options built from numbers.
    struct stat info {};
    if (stat(device.node.c_str(), &info) != 0 || !S_ISCHR(info.st_mode)) {
        fault = {ENODEV, std::strerror(ENODEV)};
        return nullptr;
    }
    SourceUrl source;
    source.inputFormat = "v4l2";
    source.url = device.node;
    source.isLive = true;
    if (request.format) {
        // For example, 1280x720. The option values are built only from numbers and from the fixed
        // names in inputFormatName.
        source.options["video_size"] =
            std::to_string(request.format->width) + "x" + std::to_string(request.format->height);
        std::string pixel = inputFormatName(request.format->code);
        if (!pixel.empty())
            source.options["input_format"] = pixel;
    }
    if (request.rate && request.rate->frames > 0 && request.rate->seconds > 0)
        source.options["framerate"] =
            std::to_string(request.rate->frames) + "/" + std::to_string(request.rate->seconds);
    AVFormatContext *raw = nullptr;
    int result = FFmpeg::openInput(&raw, source, true);
    if (result < 0) {
        // Converted the same way as read errors in AvStream::run.
        fault = {result > -4096 ? -result : EIO, FFmpeg::errorText(result)};
        return nullptr;
    }
    FFmpeg::FormatPtr context(raw);
    if (context->nb_streams < 1) {
        // Returning here destroys context, which releases the opened input.
        fault = {EIO, "no video stream"};
        return nullptr;
    }
    const AVStream *stream = context->streams[0];
    DeviceFormat active{codeOf(*stream->codecpar), stream->codecpar->width, stream->codecpar->height, {}};
    // Uses the average rate when the stream reports one, and the base rate otherwise. If both are
    // unset, active has no range.
    AVRational rate = stream->avg_frame_rate.num > 0 ? stream->avg_frame_rate : stream->r_frame_rate;
    if (rate.num > 0 && rate.den > 0)
        active.ranges.push_back({Rate{rate.num, rate.den}, Rate{rate.num, rate.den}});
    return std::make_unique<AvStream>(std::move(context), active, std::move(frames), std::move(ended));
}

namespace {
Locked<std::shared_ptr<CaptureBackend>> &installed() {
    // Allocated and never deleted, so it stays usable while static objects are destroyed at exit.
    static auto *shared = new Locked<std::shared_ptr<CaptureBackend>>();
    return *shared;
}
} // namespace

std::shared_ptr<CaptureBackend> CaptureBackend::current() {
    return installed().mutate([](std::shared_ptr<CaptureBackend> &backend) {
        // Creates the V4L2 backend on first use when none was installed. Later calls return that
        // same instance.
        if (!backend)
            backend = std::make_shared<V4l2Backend>();
        return backend;
    });
}

void CaptureBackend::install(std::shared_ptr<CaptureBackend> backend) {
    // Replaces the stored backend. Later calls to current return the new one, and a null backend
    // is replaced by a new V4l2Backend on the next call.
    installed().setWrapped(std::move(backend));
}

} // namespace dorv::sources
