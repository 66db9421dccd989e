#pragma once
// The editor's working copies of an output screen and of its slices. Every edit of the advanced output
// editor changes these and nothing else until the drafts are applied. Each draft tells its observers
// through `changed` when a field really changed (writing `model` or `slices` always tells). Main thread.
#include "DorvCore/model/OutputSlice.h"
#include "DorvCore/model/ScreenLayout.h"
#include "DorvCore/util/PixelRect.h"
#include "SarvondelStudio/advancedoutput/AdvancedOutputHost.h"
#include "SarvondelStudio/foundation/Signal.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace dorv {

class SliceDraft {
public:
    // A copy of the slice with its rotation snapped to 0, 90, 180 or 270; number 1.
    explicit SliceDraft(const OutputSlice &slice);
    SliceDraft(const SliceDraft &) = delete;
    SliceDraft &operator=(const SliceDraft &) = delete;

    const Uuid &id() const { return id_; }
    const std::optional<std::string> &name() const { return name_; }
    bool enabled() const { return enabled_; }
    std::int64_t inX() const { return inX_; }
    std::int64_t inY() const { return inY_; }
    std::int64_t inW() const { return inW_; }
    std::int64_t inH() const { return inH_; }
    std::optional<std::int64_t> outX() const { return outX_; }
    std::optional<std::int64_t> outY() const { return outY_; }
    std::optional<std::int64_t> outW() const { return outW_; }
    std::optional<std::int64_t> outH() const { return outH_; }
    std::int64_t rotation() const { return rotation_; }
    bool flipH() const { return flipH_; }
    bool flipV() const { return flipV_; }
    std::int64_t number() const { return number_; }

    void setName(std::optional<std::string> value);
    void setEnabled(bool value);
    void setInX(std::int64_t value);
    void setInY(std::int64_t value);
    void setInW(std::int64_t value);
    void setInH(std::int64_t value);
    void setOutX(std::optional<std::int64_t> value);
    void setOutY(std::optional<std::int64_t> value);
    void setOutW(std::optional<std::int64_t> value);
    void setOutH(std::optional<std::int64_t> value);
    void setRotation(std::int64_t value);
    void setFlipH(bool value);
    void setFlipV(bool value);
    void setNumber(std::int64_t value);

    // The trimmed name, or "Fatia <number>" without one.
    std::string displayName() const;
    bool hasOut() const { return outX_ && outY_ && outW_ && outH_; }
    // "E 960,0 960×1080 → S 0,0 1080×1920 · 90° · espelhada"; "encaixada" for an automatic output.
    std::string summary() const;
    PixelRect inRect() const { return {inX_, inY_, inW_, inH_}; }
    std::optional<PixelRect> outRect() const;
    // The input rectangle, each side at least 2.
    void setIn(const PixelRect &rect);
    // The output rectangle, each side at least 1; cleared, the slice is fitted automatically.
    void setOut(const PixelRect &rect);
    void clearOut();
    // The stored form: the name trimmed (blank is none), nothing clamped.
    OutputSlice toSlice() const;
    // The source size as it lands on the screen: width and height swapped for quarter turns.
    std::pair<std::int64_t, std::int64_t> turnedInSize() const;

    Signal<> changed;

private:
    template <typename T> void assign(T &field, T value);

    Uuid id_;
    std::optional<std::string> name_;
    bool enabled_ = true;
    std::int64_t inX_ = 0, inY_ = 0, inW_ = 0, inH_ = 0;
    std::optional<std::int64_t> outX_, outY_, outW_, outH_;
    std::int64_t rotation_ = 0;
    bool flipH_ = false, flipV_ = false;
    std::int64_t number_ = 1;
};

using SliceDraftPtr = std::shared_ptr<SliceDraft>;

class ScreenDraft {
public:
    explicit ScreenDraft(OutputScreenModel model);
    ScreenDraft(const ScreenDraft &) = delete;
    ScreenDraft &operator=(const ScreenDraft &) = delete;

    const OutputScreenModel &model() const { return model_; }
    const OutputScreenId &id() const { return id_; }
    std::int64_t number() const { return number_; }
    const std::string &title() const { return title_; }
    const std::vector<SliceDraftPtr> &slices() const { return slices_; }
    std::optional<std::int64_t> screenWidth() const { return screenWidth_; }
    std::optional<std::int64_t> screenHeight() const { return screenHeight_; }
    bool ndi() const { return ndi_; }
    const std::optional<std::string> &ndiName() const { return ndiName_; }
    bool program() const { return program_; }
    bool testCardOn() const { return testCardOn_; }

    void setModel(OutputScreenModel value); // always notifies
    void setNumber(std::int64_t value);
    void setTitle(std::string value);
    void setSlices(std::vector<SliceDraftPtr> value); // always notifies; renumbers
    void setScreenWidth(std::optional<std::int64_t> value);
    void setScreenHeight(std::optional<std::int64_t> value);
    void setNdi(bool value);
    void setNdiName(std::optional<std::string> value);
    void setProgram(bool value);
    void setTestCardOn(bool value);

    // Absent for the LED output and program outputs; else "<mode>: fatias não se aplicam".
    std::optional<std::string> notProgramText() const;
    std::string monitorFitLabel() const;
    // "NDI", or "[<w>×<h> · ]<monitor label or 'sem monitor'>".
    std::string detail() const;
    // "Saída 2 · 1920×1080 · sem monitor · 4 fatias".
    std::string header() const;
    // The size of the screen's output space for that canvas.
    std::pair<std::int64_t, std::int64_t> outputSize(std::int64_t canvasWidth, std::int64_t canvasHeight) const;
    // The design size when both sides are set and at least 1.
    std::optional<std::pair<std::int64_t, std::int64_t>> designSize() const;
    OutputScreenKeys toKeys() const;
    // Absent for an output that shows neither the LED picture nor the program, or without enabled slices.
    std::shared_ptr<const ScreenLayout> layout(std::int64_t designWidth, std::int64_t designHeight) const;
    // The model the editor hands back when applying: the model with these keys and the program flag.
    OutputScreenModel writeBack() const;

    void append(SliceDraftPtr slice);
    // The index is clamped to 0 .. count.
    void insert(SliceDraftPtr slice, std::int64_t index);
    // Valid indices only.
    void remove(std::int64_t index);
    void move(std::int64_t from, std::int64_t to);
    // The position of that very slice, or -1.
    std::int64_t indexOf(const SliceDraft *slice) const;
    bool showsProgram() const { return id_.isLed || program_; }

    Signal<> changed;

private:
    template <typename T> void assign(T &field, T value);
    void renumber();

    OutputScreenModel model_;
    OutputScreenId id_;
    std::int64_t number_ = 1;
    std::string title_;
    std::vector<SliceDraftPtr> slices_;
    std::optional<std::int64_t> screenWidth_, screenHeight_;
    bool ndi_ = false;
    std::optional<std::string> ndiName_;
    bool program_ = false;
    bool testCardOn_ = false;
};

using ScreenDraftPtr = std::shared_ptr<ScreenDraft>;

} // namespace dorv
