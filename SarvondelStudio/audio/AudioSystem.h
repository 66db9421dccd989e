#pragma once
#include "SarvondelStudio/audio/AudioBackend.h"

#include <memory>

namespace dorv {

// The sound system the application's mixer and device lists talk to: the desktop's sound server,
// connected on first use and kept for the whole run. Tests install their own before anything asks.
namespace AudioSystem {
// Main thread.
std::shared_ptr<AudioBackend> backend();
void setBackend(std::shared_ptr<AudioBackend> backend);
} // namespace AudioSystem

} // namespace dorv
