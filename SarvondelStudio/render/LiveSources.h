#pragma once
#include <functional>
#include <memory>
#include <string>

namespace dorv {

class CaptureDeviceSource;
class LayerVideoSource;

// Live capture sources shared by every layer that names the same device. The key is the source text in
// lower case, so texts that differ only in letter case share one source. Any thread. The table is one for
// the process, whichever registry made a source: a device opens once on the machine, so every layer that
// shows it must share the one opening.
using CaptureDeviceFactory = std::function<std::shared_ptr<CaptureDeviceSource>(const std::string &source)>;
namespace LiveSources {

// The shared source of `source`, made (not started) by `make` on first use with the text in its own letter
// case; each call counts one more user. Null when there is none yet and `make` is empty or makes none.
std::shared_ptr<LayerVideoSource> acquire(const std::string &source, const CaptureDeviceFactory &make);
// One user fewer; the last one disposes the source. A source that is not the one shared under that key
// (or a key that is not held) is disposed at once. Disposal runs outside the registry's lock.
void release(const std::string &source, const std::shared_ptr<LayerVideoSource> &decoder);

} // namespace LiveSources

} // namespace dorv
