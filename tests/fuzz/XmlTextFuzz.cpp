// Any XMLTEXT expression of up to the API's 4096 bytes over a state document the size of a large show
// (60 inputs with their audio, overlays, transitions and timers): the answer comes, is an error with a
// reason or a value, and an expression that nests or repeats searches is stopped by the limits rather
// than left to run (the test's time-out per input catches one that is not).
#include "SarvondelStudio/remote/VmixApiHost.h"

#include <cstdio>
#include <cstdlib>
#include <string>

using namespace dorv;

namespace {

std::string stateDocument() {
    std::string xml = "<vmix><version>27.0.0.1</version><edition>Estúdio</edition><preset>/show.sarv</preset><inputs>";
    for (int i = 1; i <= 60; ++i) {
        const std::string n = std::to_string(i);
        xml +=
            "<input key=\"0000000" + std::to_string(i % 10) + "-0000-4000-8000-0000000000" + (i < 10 ? "0" : "") + n +
            "\" number=\"" + n + "\" type=\"" + (i % 3 ? "Video" : "Colour") + "\" title=\"Entrada " + n +
            " &amp; câmera\" shortTitle=\"Entrada " + n + "\" state=\"" + (i % 2 ? "Paused" : "Running") +
            "\" position=\"" + std::to_string(i * 1000) + "\" duration=\"60000\" loop=\"False\" muted=\"False\" " +
            "volume=\"100\" balance=\"0\" solo=\"False\" audiobusses=\"M\" meterF1=\"0.5\" meterF2=\"0.5\">Entrada " +
            n + "</input>";
    }
    xml += "</inputs><overlays>";
    for (int i = 1; i <= 4; ++i)
        xml += "<overlay number=\"" + std::to_string(i) + "\">" + (i == 1 ? "3" : "") + "</overlay>";
    xml += "</overlays><preview>2</preview><active>1</active><fadeToBlack>False</fadeToBlack><transitions>";
    for (int i = 1; i <= 4; ++i)
        xml += "<transition number=\"" + std::to_string(i) + "\" effect=\"" + (i == 1 ? "Fade" : "Cut") +
               "\" duration=\"500\"/>";
    xml += "</transitions><recording>False</recording><external>False</external><streaming>False</streaming>"
           "<playList>False</playList><multiCorder>False</multiCorder><fullscreen>True</fullscreen>"
           "<audio><master volume=\"100\" muted=\"False\" meterF1=\"0\" meterF2=\"0\" headphonesVolume=\"74\"/></audio>"
           "<dynamic><input1>05:00</input1></dynamic></vmix>";
    return xml;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    static const std::string xml = stateDocument();
    if (size > 4096)
        return -1; // the API answers "Expression too long" before evaluating
    const std::string expression(reinterpret_cast<const char *>(data), size);
    const auto [text, ok] = VmixApiHost::xmlText(xml, expression);
    if (!ok && text.empty()) {
        std::fprintf(stderr, "XmlTextFuzz: an error without a reason\n");
        std::abort();
    }
    return 0;
}
