#include "SarvondelStudio/foundation/Thread.h"

#include <QCoreApplication>
#include <QThread>

#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <utility>

namespace dorv {

namespace {

constexpr std::size_t stackBytes = 0x100000;

thread_local std::string fullName;

// Scheduling niceness relative to the process for each quality of service. Raising priority (a negative
// step) needs the right to do so; without it the thread keeps the process's priority.
int niceStep(int qos) {
    if (qos >= ThreadQos::userInteractive)
        return -5;
    if (qos >= ThreadQos::userInitiated)
        return 0;
    if (qos >= ThreadQos::utility)
        return 5;
    return 10;
}

// The niceness the process started with, read by the first thread that sets its quality of service,
// before it changes its own: every later thread is placed relative to it, whichever thread started it
// and at whatever priority that thread runs. Nothing changes a priority before this first call.
int processNice() {
    static const int base = [] {
        errno = 0;
        int nice = ::getpriority(PRIO_PROCESS, 0);
        return errno == 0 ? nice : 0;
    }();
    return base;
}

} // namespace

void setCurrentThreadQos(int qos) {
    const int base = processNice();
    pid_t tid = static_cast<pid_t>(::syscall(SYS_gettid));
    // A thread inherits the priority of the thread that made it; set it even for a step of zero.
    ::setpriority(PRIO_PROCESS, static_cast<id_t>(tid), base + niceStep(qos));
}

struct Thread::Impl {
    std::string name;
    pthread_t handle{};
    bool joinable = false;

    // Shared with the running thread so that joinFor can wait on it with a time-out.
    struct Done {
        std::mutex lock;
        std::condition_variable changed;
        bool finished = false;
    };
    std::shared_ptr<Done> done = std::make_shared<Done>();
};

std::string truncateThreadName(const std::string &name, std::size_t maxBytes) {
    if (name.size() <= maxBytes)
        return name;
    std::size_t cut = maxBytes;
    // Step back over continuation bytes so the cut falls before a character's first byte.
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80)
        --cut;
    return name.substr(0, cut);
}

namespace {

struct Entry {
    std::string name;
    int qos;
    std::function<void()> body;
    std::shared_ptr<Thread::Impl::Done> done;
};

void *threadMain(void *raw) {
    std::unique_ptr<Entry> entry(static_cast<Entry *>(raw));
    fullName = entry->name;
    pthread_setname_np(pthread_self(), truncateThreadName(entry->name).c_str());
    setCurrentThreadQos(entry->qos);
    entry->body();
    entry->body = nullptr; // release what the body captured before telling waiters
    {
        std::lock_guard guard(entry->done->lock);
        entry->done->finished = true;
    }
    entry->done->changed.notify_all();
    return nullptr;
}

} // namespace

Thread::Thread(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Thread::Thread() = default;
Thread::Thread(Thread &&other) noexcept = default;

Thread &Thread::operator=(Thread &&other) noexcept {
    if (this != &other) {
        if (joinable())
            join();
        impl_ = std::move(other.impl_);
    }
    return *this;
}

Thread::~Thread() {
    if (joinable())
        join();
}

bool Thread::joinable() const {
    return impl_ && impl_->joinable;
}

void Thread::join() {
    if (!joinable())
        return;
    pthread_join(impl_->handle, nullptr);
    impl_->joinable = false;
}

bool Thread::joinFor(double seconds) {
    if (!joinable())
        return true;
    {
        std::unique_lock guard(impl_->done->lock);
        double wait = std::isfinite(seconds) && seconds > 0 ? seconds : 0;
        auto deadline =
            std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                   std::chrono::duration<double>(std::min(wait, 1e6)));
        if (!impl_->done->changed.wait_until(guard, deadline, [&] { return impl_->done->finished; }))
            return false;
    }
    join(); // the body has returned; only the thread's exit remains
    return true;
}

void Thread::detach() {
    if (!joinable())
        return;
    pthread_detach(impl_->handle);
    impl_->joinable = false;
}

const std::string &Thread::name() const {
    static const std::string none;
    return impl_ ? impl_->name : none;
}

Thread startThread(std::string name, int qos, std::function<void()> body) {
    auto impl = std::make_unique<Thread::Impl>();
    impl->name = name;

    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, stackBytes);
    auto *entry = new Entry{std::move(name), qos, std::move(body), impl->done};
    int error = pthread_create(&impl->handle, &attributes, threadMain, entry);
    pthread_attr_destroy(&attributes);
    if (error != 0) {
        delete entry;
        throw std::system_error(error, std::generic_category(), "startThread");
    }
    impl->joinable = true;
    return Thread(std::move(impl));
}

std::string currentThreadName() {
    if (!fullName.empty())
        return fullName;
    if (auto *app = QCoreApplication::instance(); app && QThread::currentThread() == app->thread())
        return "main";
    char kernelName[16] = {};
    pthread_getname_np(pthread_self(), kernelName, sizeof kernelName);
    return kernelName;
}

} // namespace dorv
