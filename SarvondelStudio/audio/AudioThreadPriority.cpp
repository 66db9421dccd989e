#include "SarvondelStudio/audio/AudioThreadPriority.h"

#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace dorv {

AudioThreadPriority raiseAudioThread(int priority) {
    const auto tid = static_cast<pid_t>(::syscall(SYS_gettid));
    sched_param param{};
    param.sched_priority = std::clamp(priority, sched_get_priority_min(SCHED_FIFO), sched_get_priority_max(SCHED_FIFO));
    // On Linux the call acts on the one thread the id names.
    if (::sched_setscheduler(tid, SCHED_FIFO | SCHED_RESET_ON_FORK, &param) == 0)
        return AudioThreadPriority::realtime;
    // Niceness belongs to each thread on Linux; the process's is its main thread's.
    errno = 0;
    const int base = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::getpid()));
    if (errno != 0)
        return AudioThreadPriority::unchanged;
    errno = 0;
    const int current = ::getpriority(PRIO_PROCESS, static_cast<id_t>(tid));
    if (errno == 0 && current <= base - 5)
        return AudioThreadPriority::raised;
    if (::setpriority(PRIO_PROCESS, static_cast<id_t>(tid), base - 5) == 0)
        return AudioThreadPriority::raised;
    return AudioThreadPriority::unchanged;
}

} // namespace dorv
