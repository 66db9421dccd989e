/*
 * Holds one process-wide sound backend in a function-local static, creating the PulseAudio backend
 * on the first request unless setBackend installed one first.
 */
#include "SarvondelStudio/audio/AudioSystem.h"

#include "SarvondelStudio/audio/PulseAudioBackend.h"

namespace dorv::AudioSystem {

namespace {
std::shared_ptr<AudioBackend> &current() {
    static std::shared_ptr<AudioBackend> backend;
    return backend;
}
} // namespace

std::shared_ptr<AudioBackend> backend() {
    if (!current())
        current() = PulseAudioBackend::create();
    return current();
}

void setBackend(std::shared_ptr<AudioBackend> backend) {
    current() = std::move(backend);
}

} // namespace dorv::AudioSystem
