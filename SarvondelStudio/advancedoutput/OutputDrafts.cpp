// The screen and slice drafts of the advanced output editor: copies, texts, sizes and the way back to
// stored keys.
#include "SarvondelStudio/advancedoutput/OutputDrafts.h"

#include "DorvCore/model/OutputFit.h"
#include "DorvCore/model/SliceMath.h"
#include "DorvCore/util/TextTrim.h"

#include <algorithm>

namespace dorv {

namespace {

// An absent name and a name of only whitespace both come out as the empty string, which callers
// read as "no name".
std::string trimmedText(const std::optional<std::string> &text) {
    return text ? std::string(TextTrim::whitespace(*text)) : std::string();
}

// Only these exact values count as quarter turns; setRotation stores its value as given, so only
// the constructor snaps it first.
bool quarterTurn(std::int64_t rotation) {
    return rotation == 90 || rotation == 270;
}

// Uses the multiplication sign, e.g. 1920 and 1080 give "1920×1080".
std::string sizeText(std::int64_t width, std::int64_t height) {
    return std::to_string(width) + "×" + std::to_string(height);
}

} // namespace

// ---- SliceDraft ------------------------------------------------------------------------------------

SliceDraft::SliceDraft(const OutputSlice &slice)
    : id_(slice.id), name_(slice.name), enabled_(slice.enabled), inX_(slice.inX), inY_(slice.inY), inW_(slice.inW),
      inH_(slice.inH), outX_(slice.outX), outY_(slice.outY), outW_(slice.outW), outH_(slice.outH),
      rotation_(SliceMath::snapRotation(slice.rotation)), flipH_(slice.flipH), flipV_(slice.flipV) {}

// The field is written before `changed` fires, so observers read the new value; an equal value
// returns early and emits nothing.
template <typename T> void SliceDraft::assign(T &field, T value) {
    if (field == value)
        return;
    field = std::move(value);
    changed.emit();
}

void SliceDraft::setName(std::optional<std::string> value) {
    assign(name_, std::move(value));
}
void SliceDraft::setEnabled(bool value) {
    assign(enabled_, value);
}
void SliceDraft::setInX(std::int64_t value) {
    assign(inX_, value);
}
void SliceDraft::setInY(std::int64_t value) {
    assign(inY_, value);
}
void SliceDraft::setInW(std::int64_t value) {
    assign(inW_, value);
}
void SliceDraft::setInH(std::int64_t value) {
    assign(inH_, value);
}
void SliceDraft::setOutX(std::optional<std::int64_t> value) {
    assign(outX_, value);
}
void SliceDraft::setOutY(std::optional<std::int64_t> value) {
    assign(outY_, value);
}
void SliceDraft::setOutW(std::optional<std::int64_t> value) {
    assign(outW_, value);
}
void SliceDraft::setOutH(std::optional<std::int64_t> value) {
    assign(outH_, value);
}
void SliceDraft::setRotation(std::int64_t value) {
    assign(rotation_, value);
}
void SliceDraft::setFlipH(bool value) {
    assign(flipH_, value);
}
void SliceDraft::setFlipV(bool value) {
    assign(flipV_, value);
}
// Set by ScreenDraft::renumber to the slice's 1-based position; here it feeds only displayName and
// is not written by toSlice.
void SliceDraft::setNumber(std::int64_t value) {
    assign(number_, value);
}

std::string SliceDraft::displayName() const {
    std::string name = trimmedText(name_);
    // Example: name "  " with number 3 gives "Fatia 3".
    return name.empty() ? "Fatia " + std::to_string(number_) : name;
}

std::string SliceDraft::summary() const {
    std::string text = "E " + std::to_string(inX_) + "," + std::to_string(inY_) + " " + sizeText(inW_, inH_) + " → ";
    // The output part needs all four output fields; a slice with only some of them set reads as
    // "encaixada".
    if (hasOut())
        text += "S " + std::to_string(*outX_) + "," + std::to_string(*outY_) + " " + sizeText(*outW_, *outH_);
    else
        text += "encaixada";
    if (rotation_ != 0)
        text += " · " + std::to_string(rotation_) + "°";
    if (flipH_ || flipV_)
        text += " · espelhada";
    return text;
}

// Absent unless all four output fields are set, the same rule as hasOut.
std::optional<PixelRect> SliceDraft::outRect() const {
    if (!hasOut())
        return std::nullopt;
    return PixelRect{*outX_, *outY_, *outW_, *outH_};
}

// Each side goes through its own setter, so one call can emit `changed` up to four times; a width
// or height below 2, e.g. 0, is stored as 2, while x and y pass unchanged.
void SliceDraft::setIn(const PixelRect &rect) {
    setInX(rect.x);
    setInY(rect.y);
    setInW(std::max<std::int64_t>(rect.w, 2));
    setInH(std::max<std::int64_t>(rect.h, 2));
}

// Output sides are floored at 1, not 2; x and y are stored as given, negative ones included.
void SliceDraft::setOut(const PixelRect &rect) {
    setOutX(rect.x);
    setOutY(rect.y);
    setOutW(std::max<std::int64_t>(1, rect.w));
    setOutH(std::max<std::int64_t>(1, rect.h));
}

// Clearing all four makes hasOut false, so summary reports "encaixada" and outRect is absent.
void SliceDraft::clearOut() {
    setOutX(std::nullopt);
    setOutY(std::nullopt);
    setOutW(std::nullopt);
    setOutH(std::nullopt);
}

OutputSlice SliceDraft::toSlice() const {
    OutputSlice slice;
    slice.id = id_;
    std::string name = trimmedText(name_);
    // A whitespace-only name is stored as absent, never as an empty string; the other fields are
    // copied as they stand, with no minimum sizes applied.
    slice.name = name.empty() ? std::nullopt : std::optional<std::string>(name);
    slice.enabled = enabled_;
    slice.inX = inX_;
    slice.inY = inY_;
    slice.inW = inW_;
    slice.inH = inH_;
    slice.outX = outX_;
    slice.outY = outY_;
    slice.outW = outW_;
    slice.outH = outH_;
    slice.rotation = rotation_;
    slice.flipH = flipH_;
    slice.flipV = flipV_;
    return slice;
}

std::pair<std::int64_t, std::int64_t> SliceDraft::turnedInSize() const {
    // Example: inW 960 and inH 1080 at rotation 90 give 1080×960; at 180 they stay 960×1080.
    return quarterTurn(rotation_) ? std::pair{inH_, inW_} : std::pair{inW_, inH_};
}

// ---- ScreenDraft -----------------------------------------------------------------------------------

ScreenDraft::ScreenDraft(OutputScreenModel model)
    : model_(std::move(model)), id_(model_.id), number_(model_.number), title_(model_.title) {
    // id_, number_ and title_ are read from model_ after it is moved in, which works because
    // model_ is declared before them; each stored slice becomes a new draft, and no list in the
    // keys means no drafts.
    if (model_.keys.slices)
        for (const OutputSlice &slice : *model_.keys.slices)
            slices_.push_back(std::make_shared<SliceDraft>(slice));
    const auto &keys = model_.keys;
    // A stored size is taken only when both sides are present and at least 1; otherwise both stay
    // absent, the same test as designSize.
    if (keys.screenWidth && keys.screenHeight && *keys.screenWidth >= 1 && *keys.screenHeight >= 1) {
        screenWidth_ = keys.screenWidth;
        screenHeight_ = keys.screenHeight;
    }
    ndi_ = keys.ndi.value_or(false);
    ndiName_ = keys.ndiName;
    // The LED output always counts as a program output.
    program_ = model_.program || id_.isLed;
    // Numbers the slices 1..n; no observer is attached yet.
    renumber();
}

template <typename T> void ScreenDraft::assign(T &field, T value) {
    if (field == value)
        return;
    field = std::move(value);
    changed.emit();
}

// Only model_ is replaced; id, number, title, slices, sizes and NDI fields keep their draft
// values, and writeBack overwrites the new model's keys from them.
void ScreenDraft::setModel(OutputScreenModel value) {
    model_ = std::move(value);
    changed.emit();
}
void ScreenDraft::setNumber(std::int64_t value) {
    assign(number_, value);
}
void ScreenDraft::setTitle(std::string value) {
    assign(title_, std::move(value));
}
// Renumbers before notifying, so observers already see the new numbers.
void ScreenDraft::setSlices(std::vector<SliceDraftPtr> value) {
    slices_ = std::move(value);
    renumber();
    changed.emit();
}
void ScreenDraft::setScreenWidth(std::optional<std::int64_t> value) {
    assign(screenWidth_, value);
}
void ScreenDraft::setScreenHeight(std::optional<std::int64_t> value) {
    assign(screenHeight_, value);
}
void ScreenDraft::setNdi(bool value) {
    assign(ndi_, value);
}
void ScreenDraft::setNdiName(std::optional<std::string> value) {
    assign(ndiName_, std::move(value));
}
void ScreenDraft::setProgram(bool value) {
    assign(program_, value);
}
void ScreenDraft::setTestCardOn(bool value) {
    assign(testCardOn_, value);
}

std::optional<std::string> ScreenDraft::notProgramText() const {
    if (id_.isLed || program_)
        return std::nullopt;
    // Example: with no mode label this yields "Multiview: fatias não se aplicam".
    return model_.modeLabel.value_or("Multiview") + ": fatias não se aplicam";
}

std::string ScreenDraft::monitorFitLabel() const {
    if (id_.isLed)
        return std::string(OutputFit::ledMonitor);
    std::optional<std::string> name;
    // A title equal to the default, e.g. "Saída 2" for number 2, passes no name to monitorLabel.
    if (title_ != "Saída " + std::to_string(number_))
        name = title_;
    return OutputScreenKeys::monitorLabel(name, number_);
}

std::optional<std::pair<std::int64_t, std::int64_t>> ScreenDraft::designSize() const {
    if (screenWidth_ && screenHeight_ && *screenWidth_ >= 1 && *screenHeight_ >= 1)
        return std::pair{*screenWidth_, *screenHeight_};
    return std::nullopt;
}

std::string ScreenDraft::detail() const {
    if (ndi_)
        return "NDI";
    std::string prefix;
    // The design size wins over the monitor's size; the monitor size is used only when its width
    // is at least 1.
    if (auto design = designSize())
        prefix = sizeText(design->first, design->second) + " · ";
    else if (model_.monitorWidth >= 1)
        prefix = sizeText(model_.monitorWidth, model_.monitorHeight) + " · ";
    return prefix + model_.monitorLabel.value_or("sem monitor");
}

std::string ScreenDraft::header() const {
    if (ndi_)
        return title_ + " · NDI";
    std::string text = title_ + " · " + detail();
    // Zero slices add nothing to the header.
    if (slices_.size() == 1)
        text += " · 1 fatia";
    else if (slices_.size() > 1)
        text += " · " + std::to_string(slices_.size()) + " fatias";
    return text;
}

std::pair<std::int64_t, std::int64_t> ScreenDraft::outputSize(std::int64_t canvasWidth,
                                                              std::int64_t canvasHeight) const {
    // Order: NDI takes its size from ndiSize; otherwise a monitor with both sides positive; then
    // the design size; then the canvas. Example: no NDI, monitor 0×0, design 1280×720 gives
    // 1280×720.
    if (ndi_) {
        auto size = OutputScreenKeys::ndiSize(screenWidth_, screenHeight_, canvasWidth, canvasHeight, showsProgram());
        return {size.width, size.height};
    }
    if (model_.monitorWidth > 0 && model_.monitorHeight > 0)
        return {model_.monitorWidth, model_.monitorHeight};
    if (auto design = designSize())
        return *design;
    return {canvasWidth, canvasHeight};
}

OutputScreenKeys ScreenDraft::toKeys() const {
    std::optional<std::vector<OutputSlice>> slices;
    // An empty slice list is stored as absent, not as an empty vector.
    if (!slices_.empty()) {
        slices.emplace();
        for (const auto &slice : slices_)
            slices->push_back(slice->toSlice());
    }
    std::optional<std::int64_t> width, height;
    if (auto design = designSize()) {
        width = design->first;
        height = design->second;
    }
    std::string name = trimmedText(ndiName_);
    // NDI off is stored as absent rather than false, and a blank NDI name as absent.
    return OutputScreenKeys(std::move(slices), width, height, ndi_ ? std::optional<bool>(true) : std::nullopt,
                            name.empty() ? std::nullopt : std::optional<std::string>(name));
}

std::shared_ptr<const ScreenLayout> ScreenDraft::layout(std::int64_t designWidth, std::int64_t designHeight) const {
    // Outputs that are neither LED nor program get no layout; otherwise every slice is passed,
    // enabled or not.
    if (!showsProgram())
        return nullptr;
    std::vector<OutputSlice> slices;
    slices.reserve(slices_.size());
    for (const auto &slice : slices_)
        slices.push_back(slice->toSlice());
    return ScreenLayout::from(slices, designWidth, designHeight);
}

OutputScreenModel ScreenDraft::writeBack() const {
    OutputScreenModel model = model_;
    model.keys = toKeys();
    // Same rule as showsProgram, so the LED output is always written back as a program output.
    model.program = id_.isLed || program_;
    return model;
}

void ScreenDraft::append(SliceDraftPtr slice) {
    slices_.push_back(std::move(slice));
    renumber();
    changed.emit();
}

void ScreenDraft::insert(SliceDraftPtr slice, std::int64_t index) {
    // Example: with 3 slices, index 7 becomes 3, which appends, and -1 becomes 0.
    index = std::clamp<std::int64_t>(index, 0, std::int64_t(slices_.size()));
    slices_.insert(slices_.begin() + index, std::move(slice));
    renumber();
    changed.emit();
}

// Renumbering shifts the later slices' numbers down by one.
void ScreenDraft::remove(std::int64_t index) {
    slices_.erase(slices_.begin() + index);
    renumber();
    changed.emit();
}

void ScreenDraft::move(std::int64_t from, std::int64_t to) {
    // The pointer is copied out before the erase so the slice survives it; `to` indexes the list
    // as it is after the removal.
    SliceDraftPtr slice = slices_[std::size_t(from)];
    slices_.erase(slices_.begin() + from);
    slices_.insert(slices_.begin() + to, std::move(slice));
    renumber();
    changed.emit();
}

std::int64_t ScreenDraft::indexOf(const SliceDraft *slice) const {
    // Compares pointer identity, so two slices with equal fields are still told apart.
    for (std::size_t i = 0; i < slices_.size(); ++i)
        if (slices_[i].get() == slice)
            return std::int64_t(i);
    return -1;
}

void ScreenDraft::renumber() {
    // Each setNumber emits that slice's `changed` only when its number actually changes.
    for (std::size_t i = 0; i < slices_.size(); ++i)
        slices_[i]->setNumber(std::int64_t(i) + 1);
}

} // namespace dorv
