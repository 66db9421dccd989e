/*
 * Runs one capture device as a live source. A serial queue opens the device that matches the
 * request through the backend, and reopens it when it comes back. Control goes start → begin,
 * which subscribes to device changes once, → openSession. Stream faults return through
 * sessionEnded to deviceDisconnected and teardown, and devicesChanged reopens while the source
 * waits for its device. Shared holds the state that crosses threads, under its lock. A generation
 * counter rises on every opening, teardown and dispose, and each handler carries the generation it
 * was made with, so deliveries from an old stream are dropped. Frames decode into the FrameSlot on
 * the stream's thread, and errors reach failed on the main thread once per distinct text.
 */
#include "SarvondelStudio/sources/CaptureDeviceSource.h"

#include "DorvCore/util/UnfairLock.h"
#include "SarvondelStudio/foundation/Log.h"
#include "SarvondelStudio/foundation/Thread.h"
#include "SarvondelStudio/render/FrameSlot.h"
#include "SarvondelStudio/sources/CaptureDevices.h"
#include "SarvondelStudio/sources/CaptureFrameDecoder.h"

#include <cerrno>
#include <charconv>
#include <future>

namespace dorv::sources {

// What the delivering thread shares with the source: it never owns the stream, so letting go of it on
// that thread closes nothing.
struct CaptureDeviceSource::Shared {
    // Guards the plain fields below; the slot, decoder and signals are not read under it.
    mutable UnfairLock lock;
    bool started = false;
    bool disposed = false;
    // Handlers compare their captured copy with this to tell a live stream from a stopped one.
    int generation = 0;
    std::optional<std::string> lastError;
    int lastWidth = 0;
    int lastHeight = 0;
    double activeFrameRate = 0;
    bool waitingForDevice = false;
    bool open = false;
    int openings = 0;
    bool loop = false;
    std::function<double()> externalClock;
    std::string label; // the device label of the log lines of frames

    std::shared_ptr<FrameSlot> slot = std::make_shared<FrameSlot>();
    CaptureFrameDecoder decoder; // used by the delivering thread only
    Signal<> ended;
    Signal<std::string> failed;
    Signal<int, int> sourceSize;

    // The same text as the last error, or any text after dispose, is dropped, so a repeating
    // failure logs and emits once. A good frame clears lastError in deliver, so the same failure
    // after a recovery is reported again.
    void report(const std::string &text) {
        bool fresh = lock.withLock([&] {
            if (disposed || lastError == text)
                return false;
            lastError = text;
            return true;
        });
        if (!fresh)
            return;
        Log::write("capture.log", "Captura: " + text);
        failed.emitOnMain(text);
    }

    void deliver(const CapturedFrame &frame, int g) {
        // Checked before decoding so stale frames cost no work. Checked again afterwards because
        // teardown or dispose can bump the generation while the frame decodes.
        bool current = lock.withLock([&] { return g == generation && !disposed; });
        if (!current || !decoder.deliver(frame, *slot))
            return;
        int w = frame.width, h = frame.height;
        bool hadError = false, sizeChanged = false;
        std::string name;
        bool stillCurrent = lock.withLock([&] {
            if (g != generation || disposed)
                return false;
            // A frame after an error clears it and logs a recovery line. lastWidth starts at 0, so
            // the first frame always emits sourceSize, while a reopen at the same size emits
            // nothing.
            hadError = lastError.has_value();
            lastError.reset();
            sizeChanged = w != lastWidth || h != lastHeight;
            lastWidth = w;
            lastHeight = h;
            name = label;
            return true;
        });
        if (!stillCurrent)
            return;
        if (sizeChanged)
            sourceSize.emitOnMain(w, h);
        if (hadError)
            Log::write("capture.log",
                       "Captura: " + name + " recebendo quadros " + std::to_string(w) + "x" + std::to_string(h));
    }
};

namespace {

// For example, 59.94006 becomes "59.94"; a failed conversion yields "?".
std::string twoDecimals(double value) {
    char buffer[32];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 2);
    return ec == std::errc() ? std::string(buffer, end) : "?";
}

// "1920x1080 @ 60.00 fps (NV12)"
std::string describeActive(const std::optional<DeviceFormat> &active) {
    if (!active)
        return "?";
    double rate = active->ranges.empty() ? 0 : active->ranges.front().maximum.value();
    return std::to_string(active->width) + "x" + std::to_string(active->height) + " @ " +
           (rate > 0 ? twoDecimals(rate) : std::string("?")) + " fps (" + CaptureDevices::subTypeName(active->code) +
           ")";
}

} // namespace

std::shared_ptr<CaptureDeviceSource> CaptureDeviceSource::make(const std::string &source,
                                                               std::shared_ptr<CaptureBackend> backend) {
    // A null backend means the process-wide one.
    if (!backend)
        backend = CaptureBackend::current();
    // It is held by a shared_ptr from the start because start and dispose call shared_from_this.
    return std::shared_ptr<CaptureDeviceSource>(new CaptureDeviceSource(source, std::move(backend)));
}

CaptureDeviceSource::CaptureDeviceSource(const std::string &source, std::shared_ptr<CaptureBackend> backend)
    : source_(source), request_(source), backend_(std::move(backend)), shared_(std::make_shared<Shared>()),
      queue_("dorv.capture.session", ThreadQos::userInitiated) {
    // The label starts from the request and becomes the device's name once a device is opened.
    shared_->label = request_.label();
}

// The subscription is cancelled and the queue stopped before the stream stops, so no queued work
// reopens the device during destruction.
CaptureDeviceSource::~CaptureDeviceSource() {
    connectToken_.cancel();
    queue_.stop();
    if (stream_)
        stream_->stop();
}

std::shared_ptr<FrameSlot> CaptureDeviceSource::frame() const {
    return shared_->slot;
}

bool CaptureDeviceSource::loop() const {
    return shared_->lock.withLock([&] { return shared_->loop; });
}

void CaptureDeviceSource::setLoop(bool loop) {
    shared_->lock.withLock([&] { shared_->loop = loop; });
}

void CaptureDeviceSource::setExternalClock(std::function<double()> clock) {
    shared_->lock.withLock([&] { shared_->externalClock = std::move(clock); });
}

Signal<> &CaptureDeviceSource::ended() {
    return shared_->ended;
}

Signal<std::string> &CaptureDeviceSource::failed() {
    return shared_->failed;
}

Signal<int, int> &CaptureDeviceSource::sourceSize() {
    return shared_->sourceSize;
}

double CaptureDeviceSource::activeFrameRate() const {
    return shared_->lock.withLock([&] { return shared_->activeFrameRate; });
}

bool CaptureDeviceSource::waitingForDevice() const {
    return shared_->lock.withLock([&] { return shared_->waitingForDevice; });
}

bool CaptureDeviceSource::isOpen() const {
    return shared_->lock.withLock([&] { return shared_->open; });
}

int CaptureDeviceSource::openings() const {
    return shared_->lock.withLock([&] { return shared_->openings; });
}

void CaptureDeviceSource::start() {
    // Only the first call before dispose proceeds. The captured self keeps the source alive until
    // begin runs on the queue.
    bool first = shared_->lock.withLock([&] {
        if (shared_->started || shared_->disposed)
            return false;
        shared_->started = true;
        return true;
    });
    if (!first)
        return;
    // There is no permission prompt on this system: a device the user may not open says so when it is
    // opened (EACCES).
    auto self = shared_from_this();
    queue_.async([self] { self->begin(); });
}

bool CaptureDeviceSource::isCurrent(int generation) const {
    return shared_->lock.withLock(
        [&] { return generation == shared_->generation && shared_->started && !shared_->disposed; });
}

std::string CaptureDeviceSource::deviceLabel() const {
    return device_ ? device_->name : request_.label();
}

void CaptureDeviceSource::begin() {
    if (!shared_->lock.withLock([&] { return shared_->started && !shared_->disposed; }))
        return;
    // Subscribed once. The handler may run on any thread; it holds only a weak reference and moves
    // the work onto the queue, so reopening is serial with openSession.
    if (!begun_) {
        begun_ = true;
        std::weak_ptr<CaptureDeviceSource> weak = weak_from_this();
        connectToken_ = backend_->devicesChanged().add([weak] {
            if (auto self = weak.lock())
                self->queue_.async([self] { self->devicesChanged(); });
        });
    }
    openSession();
}

void CaptureDeviceSource::openSession() {
    // An existing stream ends the call, so repeated device events never open a second stream.
    if (!shared_->lock.withLock([&] { return shared_->started && !shared_->disposed; }) || stream_)
        return;
    std::optional<DeviceInfo> device = request_.findDevice(backend_->devices());
    // With no matching device the waiting flag lets devicesChanged retry later.
    if (!device) {
        shared_->lock.withLock([&] { shared_->waitingForDevice = true; });
        shared_->report(CaptureText::notFound + request_.label());
        return;
    }
    shared_->lock.withLock([&] { shared_->waitingForDevice = false; });
    const std::string name = device->name;

    std::optional<CaptureRequest::FormatChoice> choice;
    // A format is chosen only when the request names a width or fps. If it does and chooseFormat
    // finds none, the device opens with its own format and the log line says so.
    bool asked = request_.width > 0 || request_.fps > 0;
    if (asked)
        choice = request_.chooseFormat(*device);
    OpenRequest open;
    if (choice) {
        open.format = choice->format;
        open.rate = choice->frameRate;
    }

    // The label and the new generation change together, so this stream's frames carry g and are
    // logged under the device's name.
    int g = shared_->lock.withLock([&] {
        shared_->label = name;
        return ++shared_->generation;
    });
    std::shared_ptr<Shared> shared = shared_;
    std::weak_ptr<CaptureDeviceSource> weak = weak_from_this();
    // The handlers run on the stream's thread. The fault handler queues its work with a weak reference,
    // so that the stream's thread never holds the source.
    auto frames = [shared, g](const CapturedFrame &frame) { shared->deliver(frame, g); };
    // The fault handler posts to the queue, so sessionEnded runs on the queue like every other
    // step.
    auto ended = [weak, g, post = queue_.poster()](const CaptureFault &fault) {
        post([weak, fault, g] {
            if (auto source = weak.lock())
                source->sessionEnded(fault, g);
        });
    };
    CaptureFault fault;
    std::unique_ptr<CaptureStream> stream = backend_->open(*device, open, frames, ended, fault);
    if (!stream) {
        // EACCES/EPERM mean no permission, and ENODEV/ENOENT mean the device is absent, so the
        // source waits for it. EBUSY means the device is in use, and anything else is reported
        // with the system's text. Only the absent case is retried, through devicesChanged.
        if (fault.code == EACCES || fault.code == EPERM) {
            shared_->report(CaptureText::permission);
        } else if (fault.code == ENODEV || fault.code == ENOENT) {
            shared_->lock.withLock([&] { shared_->waitingForDevice = true; });
            shared_->report(CaptureText::notFound + request_.label());
        } else if (fault.code == EBUSY) {
            shared_->report("Captura interrompida: " + name + " (em uso por outro programa?)");
        } else {
            shared_->report("Não foi possível abrir " + name + ": " + fault.text);
        }
        return;
    }
    stream_ = std::move(stream);
    device_ = device;
    std::optional<DeviceFormat> active = stream_->activeFormat();
    // The rate is the first range's maximum; an unknown or non-positive rate is stored as 0.
    double rate = (active && !active->ranges.empty()) ? active->ranges.front().maximum.value() : 0;
    shared_->lock.withLock([&] {
        shared_->activeFrameRate = rate > 0 ? rate : 0;
        shared_->open = true;
        ++shared_->openings;
    });
    std::string line = "Captura: " + name + " [" + device->uniqueId + "] " + describeActive(active);
    if (asked && !choice)
        line += " · formato pedido indisponível (" + request_.formatText() + "), usando o padrão";
    Log::write("capture.log", line);
}

void CaptureDeviceSource::sessionEnded(const CaptureFault &fault, int generation) {
    if (!isCurrent(generation))
        return;
    // ENODEV, ENOENT and ENXIO tear the stream down and wait for the device. Other faults are only
    // reported, and stream_ is kept.
    if (fault.code == ENODEV || fault.code == ENOENT || fault.code == ENXIO) {
        deviceDisconnected(generation);
        return;
    }
    if (fault.code == EBUSY) {
        shared_->report("Captura interrompida: " + deviceLabel() + " (em uso por outro programa?)");
        return;
    }
    shared_->report("Erro na captura de " + deviceLabel() + ": " +
                    (fault.text.empty() ? std::string("erro desconhecido") : fault.text));
}

void CaptureDeviceSource::deviceDisconnected(int generation) {
    // teardown bumps the generation, so later faults from the same stream fail isCurrent here and
    // in sessionEnded.
    if (!isCurrent(generation) || !stream_)
        return;
    std::string label = deviceLabel();
    teardown();
    shared_->lock.withLock([&] { shared_->waitingForDevice = true; });
    shared_->report(CaptureText::disconnected + label);
}

void CaptureDeviceSource::devicesChanged() {
    // A reopen needs all three: a started source that is still waiting, no stream, and the
    // requested device listed again.
    bool waiting =
        shared_->lock.withLock([&] { return shared_->started && !shared_->disposed && shared_->waitingForDevice; });
    if (!waiting || stream_)
        return;
    if (!request_.findDevice(backend_->devices()))
        return;
    Log::write("capture.log", "Captura: " + request_.label() + " conectado, reabrindo");
    openSession();
}

void CaptureDeviceSource::teardown() {
    // The generation rises before the stream stops, so frames that arrive while stop waits are
    // dropped by deliver.
    shared_->lock.withLock([&] {
        ++shared_->generation;
        shared_->open = false;
    });
    if (stream_) {
        stream_->stop();
        stream_.reset();
    }
    device_.reset();
}

void CaptureDeviceSource::dispose() {
    // Only the first call acts. Bumping the generation under the lock makes every in-flight frame
    // and fault stale at once. The caller then waits up to one second for the queued teardown,
    // except on the queue itself, where waiting would block the very task it waits for.
    bool first = shared_->lock.withLock([&] {
        if (shared_->disposed)
            return false;
        shared_->disposed = true;
        ++shared_->generation;
        return true;
    });
    if (!first)
        return;
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> closed = done->get_future();
    auto self = shared_from_this();
    queue_.async([self, done] {
        self->connectToken_.cancel();
        self->teardown();
        done->set_value();
    });
    if (!queue_.isCurrent())
        closed.wait_for(std::chrono::seconds(1));
}

} // namespace dorv::sources
