#pragma once

namespace dorv {

// What a sound thread got when it asked to run ahead of the rest of the machine.
enum class AudioThreadPriority {
    realtime,  // fixed-priority real-time scheduling
    raised,    // ordinary scheduling, a few nice steps above the process
    unchanged, // neither was allowed
};

// Priorities of the engine's sound threads under real-time scheduling. Both stay below a sound server's
// device threads and above every ordinary thread; the mixer ranks above the connection's thread, so after
// a stall that woke both, the blocks it owes are in the rings before the device reads them.
inline constexpr int kMixerThreadPriority = 4;
inline constexpr int kConnectionThreadPriority = 3;

// Moves the calling thread to fixed-priority real-time scheduling at `priority` (not passed on to child
// processes). Where the system refuses that, it tries a niceness of five steps above the process, and
// where that is refused too, it leaves the thread as it is. Never reports an error: a thread that keeps
// ordinary scheduling works, with less protection from a busy machine.
AudioThreadPriority raiseAudioThread(int priority);

} // namespace dorv
