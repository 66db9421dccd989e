#pragma once
#include <memory>
#include <string>

namespace dorv {

class LayerVideoSource;

// Live capture sources shared by every layer that names the same device. The key is the source text in
// lower case, so texts that differ only in letter case share one source. Any thread.
namespace LiveSources {

// The shared source of `source`, made (not started) on first use with the text in its own letter case;
// each call counts one more user. Null when no capture device factory is registered.
std::shared_ptr<LayerVideoSource> acquire(const std::string &source);
// One user fewer; the last one disposes the source. A source that is not the one shared under that key
// (or a key that is not held) is disposed at once. Disposal runs outside the registry's lock.
void release(const std::string &source, const std::shared_ptr<LayerVideoSource> &decoder);

} // namespace LiveSources

} // namespace dorv
