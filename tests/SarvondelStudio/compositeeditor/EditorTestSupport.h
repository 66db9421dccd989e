#pragma once
// A host for editors under test (inputs, presets, the preference and a reaper of its own) and the
// inputs they edit: solid-colour layers, whose pictures the renderer makes without any decoder.
#include "DorvCore/model/CompositeCanvas.h"
#include "DorvCore/model/CompositeLayer.h"
#include "DorvCore/model/MediaItem.h"
#include "SarvondelStudio/compositeeditor/CompositeEditorHost.h"
#include "SarvondelStudio/compositeeditor/CompositeEditorModel.h"
#include "SarvondelStudio/medialist/MediaItemViewModel.h"
#include "SarvondelStudio/render/FrameSlot.h"
#include "SarvondelStudio/render/LayerRuntime.h"
#include "SarvondelStudio/render/PixelBuffer.h"
#include "SarvondelStudio/render/ProgramCompositor.h"
#include "SarvondelStudio/render/RuntimeReaper.h"

#include "tests/SarvondelStudio/app/WaitFor.h"

#include <QDir>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace dorv::test {

class FakeEditorHost final : public CompositeEditorHost {
public:
    std::vector<std::shared_ptr<MediaItemViewModel>> rows;
    bool centerOrigin = false;
    int settingsSaves = 0;
    std::optional<std::vector<PlacePreset>> presets;
    int dirtyMarks = 0;
    int timerSyncs = 0;
    RuntimeReaper reaperThread;

    std::vector<std::shared_ptr<MediaItemViewModel>> items() const override { return rows; }
    bool editorCenterOrigin() const override { return centerOrigin; }
    void setEditorCenterOrigin(bool on) override {
        centerOrigin = on;
        ++settingsSaves;
    }
    std::optional<std::vector<PlacePreset>> placePresets() const override { return presets; }
    void setPlacePresets(std::optional<std::vector<PlacePreset>> list) override {
        presets = std::move(list);
        ++dirtyMarks;
    }
    void syncTimers() override { ++timerSyncs; }
    RuntimeReaper *reaper() override { return &reaperThread; }
};

inline std::shared_ptr<CompositeLayer> colourLayer(const std::string &colour, double x, double y, double w, double h,
                                                   const std::string &name = "") {
    return std::make_shared<CompositeLayer>([&](LayerData &d) {
        d.kind = LayerSourceKind::color;
        d.source = colour;
        d.name = name.empty() ? colour : name;
        d.x = x;
        d.y = y;
        d.width = w;
        d.height = h;
    });
}

// A composite input of the given layers, as a list row.
inline std::shared_ptr<MediaItemViewModel> compositeRow(const std::string &name,
                                                        std::vector<std::shared_ptr<CompositeLayer>> layers) {
    auto item = MediaItem::fromComposite(name);
    item->layers = std::move(layers);
    return std::make_shared<MediaItemViewModel>(item);
}

// A solid colour input (a plain input whose one layer is a colour), as a list row.
inline std::shared_ptr<MediaItemViewModel> colourRow(const std::string &colour, std::int64_t width = 1920,
                                                     std::int64_t height = 1080) {
    auto item = MediaItem::fromSolidColor(colour);
    item->width = width;
    item->height = height;
    return std::make_shared<MediaItemViewModel>(item);
}

// The red, green, blue and alpha of a composed picture at a pixel.
struct Rgba {
    int r = 0, g = 0, b = 0, a = 0;
};
inline Rgba pixel(const PixelBuffer &picture, int x, int y) {
    const std::uint8_t *p = picture.baseAddress() + std::size_t(y) * picture.bytesPerRow() + std::size_t(x) * 4;
    return {p[2], p[1], p[0], p[3]};
}
inline bool isColour(const Rgba &p, int r, int g, int b) {
    return std::abs(p.r - r) <= 8 && std::abs(p.g - g) <= 8 && std::abs(p.b - b) <= 8;
}

// The stage picture pixel that shows canvas point (x, y) of a fitted stage of a 1920 × 1080 canvas.
inline std::pair<int, int> stagePixel(const PixelBuffer &picture, double x, double y) {
    double W = double(CompositeCanvas::current().width), H = double(CompositeCanvas::current().height);
    double sx = picture.width() / (1.2 * W), sy = picture.height() / (1.2 * H);
    return {int((x + 0.1 * W) * sx), int((y + 0.1 * H) * sy)};
}

// Waits for a stage picture that `check` accepts.
inline bool waitForPicture(CompositeEditorModel &model, const std::function<bool(const PixelBuffer &)> &check,
                           int timeoutMs = 20000) {
    return waitFor(
        [&] {
            auto picture = model.presenter()->latest().picture;
            return picture && check(*picture);
        },
        timeoutMs);
}

// The names of this process's threads.
inline std::vector<std::string> threadNames() {
    std::vector<std::string> names;
    for (const auto &task : QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        std::ifstream comm(("/proc/self/task/" + task + "/comm").toStdString());
        std::string name;
        std::getline(comm, name);
        names.push_back(name);
    }
    return names;
}

inline int threadsStartingWith(const std::string &prefix) {
    int count = 0;
    for (const auto &name : threadNames())
        if (name.rfind(prefix, 0) == 0)
            ++count;
    return count;
}

} // namespace dorv::test
