// Any text as a device address, a label and a device name: parsing, the requested format, the device
// name, the name normalisation and the matching against a fixed set of local devices never crash and
// never loop long; a parsed format and option keys are in lower case. The first byte splits the input
// into address and label.
#include "DorvCore/syncdoc/ResourceMatching.h"
#include "DorvCore/syncdoc/ResourceRef.h"
#include "DorvCore/util/TextTrim.h"

#include <cstdlib>

using namespace dorv;

namespace {

const LocalResources &local() {
    static const LocalResources resources = [] {
        LocalResources r;
        r.captures = {{"Cam Link 4K", "fmt://dshow?video=Cam Link 4K",
                       {{1920, 1080, 30, "fmt://dshow?video=Cam Link 4K&video_size=1920x1080&framerate=30"}}},
                      {"C920", "fmt://v4l2?video=usb-046d&name=C920", {}},
                      {"FaceTime", "fmt://avfoundation?video=0x1&name=FaceTime", {}}};
        r.screens = {{1, 0, 0, 1920, 1080}, {2, 1920, 0, 1280, 720}};
        r.ndiSources = {"PC (Saida)"};
        r.audioInputs = {"Microfone (USB)", "Linha #2"};
        return r;
    }();
    return resources;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size < 1)
        return 0;
    std::string_view rest(reinterpret_cast<const char *>(data + 1), size - 1);
    const std::size_t split = std::min<std::size_t>(data[0], rest.size());
    const std::string address(rest.substr(split));
    const std::string label(rest.substr(0, split));

    DeviceUrl url = DeviceUrl::parse(address);
    if (url.format != TextTrim::lowercased(url.format))
        std::abort();
    for (const auto &[key, value] : url.options)
        if (key != TextTrim::lowercased(key) || url.get(key) != value)
            std::abort();
    (void)url.requestedFormat();
    (void)url.deviceName(label);
    (void)DeviceUrl::stripFormatSuffix(label);
    (void)DeviceUrl::isScreen(address);
    (void)ResourceMatcher::normalize(address);
    for (auto kind : {ResourceKind::capture, ResourceKind::screen, ResourceKind::ndi, ResourceKind::audioInput}) {
        ResourceRef ref{kind, Uuid(), std::nullopt, std::nullopt, address, label, label};
        ResourceResolution resolution = ResourceMatcher::match(ref, local());
        bool hasLocal = resolution.local.has_value();
        if ((resolution.state == ResourceState::unresolved || resolution.state == ResourceState::noInput) && hasLocal)
            std::abort();
        (void)ResourceMatcher::options(ref, local());
    }
    return 0;
}
