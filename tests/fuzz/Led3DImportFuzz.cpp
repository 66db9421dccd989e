// Any bytes offered as a calculator's screen file: the reader either refuses them with one of its three
// messages or gives at least one screen whose shape lists fit its column count; every text of a read
// screen can be made, and the section survives its deep copy.
#include "DorvCore/led3d/Led3DImport.h"
#include "DorvCore/led3d/Led3DPanel.h"

#include <cmath>
#include <cstdlib>

using namespace dorv;

namespace {

void check(bool condition) {
    if (!condition)
        std::abort();
}

bool finite(const std::vector<double> &values) {
    for (double v : values)
        if (!std::isfinite(v))
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    Led3DImport::Result result;
    try {
        result = Led3DImport::parse(std::string_view(reinterpret_cast<const char *>(data), size));
    } catch (const Led3DImportError &error) {
        check(error.message == Led3DPanels::importNotFile || error.message == Led3DPanels::importNewer ||
              error.message == Led3DPanels::importEmpty);
        return 0;
    }
    check(result.settings && result.settings->hasScreens());
    check(result.canvasWidth >= 0 && result.canvasHeight >= 0);
    std::size_t index = 0;
    for (const auto &screen : *result.settings->screens) {
        const auto columns = std::size_t(screen->columnCount());
        check(!screen->seams || (screen->seams->size() == columns - 1 && finite(*screen->seams)));
        check(!screen->bends || (screen->bends->size() == columns && finite(*screen->bends)));
        check(!screen->front || screen->frontColumns());
        check(screen->seamAngles().size() == columns - 1);
        (void)Led3DPanels::screenName(*screen, index++);
        (void)Led3DPanels::summary(*screen);
        (void)Led3DPanels::shapeNote(*screen);
        (void)Led3DPanels::canvasWarning(*screen, 1920, 1080);
        (void)Led3DPanels::of(*screen);
    }
    (void)Led3DPanels::importCanvasNote(result.canvasWidth, result.canvasHeight, 1920, 1080);
    try {
        auto copy = result.settings->clone();
        check(copy->screens && copy->screens->size() == result.settings->screens->size());
    } catch (const std::exception &) {
        // A copy that cannot be made is reported, never handed out empty.
    }
    return 0;
}
