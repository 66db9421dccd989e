// The edits of the advanced output model: numeric fields, slice switches and names, stage drags, the
// 1:1 commands, screen sizes and NDI; the slice list; splitting the canvas on one screen or across all.
#include "DorvCore/model/SliceMath.h"
#include "DorvCore/util/MathField.h"
#include "DorvCore/util/TextTrim.h"
#include "SarvondelStudio/advancedoutput/AdvancedOutputModel.h"

#include <algorithm>
#include <limits>
#include <tuple>

namespace dorv {

namespace {

// Only exactly 90 or 270 degrees count as a quarter turn, where width and height trade places.
bool quarterTurn(std::int64_t rotation) {
    return rotation == 90 || rotation == 270;
}

// The first `count` code points of a UTF-8 text.
std::string firstCharacters(std::string_view text, std::size_t count) {
    // The loop steps over UTF-8 continuation bytes (10xxxxxx), so a character is never cut in
    // half. For example, "ção" with count 2 gives the four bytes of "çã". A count of 0 gives an
    // empty string.
    std::size_t at = 0;
    for (std::size_t seen = 0; at < text.size() && seen < count; ++seen) {
        ++at;
        while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80)
            ++at;
    }
    return std::string(text.substr(0, at));
}

// The monitor's native size when it is known, else the size it runs at.
std::pair<std::int64_t, std::int64_t> monitorSize(const OutputScreenModel &model) {
    // The native size is used only when both of its sides are at least 1.
    const bool native = model.monitorNativeWidth >= 1 && model.monitorNativeHeight >= 1;
    return native ? std::pair<std::int64_t, std::int64_t>(model.monitorNativeWidth, model.monitorNativeHeight)
                  : std::pair<std::int64_t, std::int64_t>(model.monitorWidth, model.monitorHeight);
}

// A trimmed operator text of at most 60 characters, none when blank.
std::optional<std::string> cleanName(const std::string &text) {
    std::string_view trimmed = TextTrim::whitespace(text);
    if (trimmed.empty())
        return std::nullopt;
    return firstCharacters(trimmed, 60);
}

} // namespace

// ---- Numeric fields --------------------------------------------------------------------------------

std::optional<std::int64_t> AdvancedOutputModel::value(Field field) const {
    // The in fields always have a value when a slice is selected. The out fields and screen sides
    // may be absent. The split counts always have a value.
    const SliceDraft *slice = selectedSlice_.get();
    const ScreenDraft *screen = selectedScreen_.get();
    switch (field) {
    case Field::inX:
        return slice ? std::optional(slice->inX()) : std::nullopt;
    case Field::inY:
        return slice ? std::optional(slice->inY()) : std::nullopt;
    case Field::inW:
        return slice ? std::optional(slice->inW()) : std::nullopt;
    case Field::inH:
        return slice ? std::optional(slice->inH()) : std::nullopt;
    case Field::outX:
        return slice ? slice->outX() : std::nullopt;
    case Field::outY:
        return slice ? slice->outY() : std::nullopt;
    case Field::outW:
        return slice ? slice->outW() : std::nullopt;
    case Field::outH:
        return slice ? slice->outH() : std::nullopt;
    case Field::screenW:
        return screen ? screen->screenWidth() : std::nullopt;
    case Field::screenH:
        return screen ? screen->screenHeight() : std::nullopt;
    case Field::splitCols:
        return splitCols_;
    case Field::splitRows:
        return splitRows_;
    }
    return std::nullopt;
}

// Non-blank text is evaluated to a 32-bit number. Text that does not evaluate is refused. A value
// equal to the current one counts as success without an edit. Blank text is allowed only for the
// out fields and screen sides: it clears them, and clearing an absent value also succeeds.
bool AdvancedOutputModel::commit(Field field, const std::string &text) {
    std::string_view trimmed = TextTrim::whitespace(text);
    if (!trimmed.empty()) {
        std::optional<std::int32_t> number = MathField::tryEval(trimmed);
        if (!number)
            return false;
        if (auto current = value(field); current && *current == *number)
            return true;
        return write(field, std::int64_t(*number));
    }
    switch (field) {
    case Field::outX:
    case Field::outY:
    case Field::outW:
    case Field::outH:
    case Field::screenW:
    case Field::screenH:
        // A blank in any one out field writes nullopt, which clears the slice's whole output rect,
        // not just that side.
        return value(field) ? write(field, std::nullopt) : true;
    default:
        return false;
    }
}

// Each field has its own limit. In X and Y have no lower bound, in W and H must be at least 2, out
// W and H at least 1, screen sides 2 to 16384 (in setScreenSide), and split counts 1 to 16.
bool AdvancedOutputModel::write(Field field, std::optional<std::int64_t> value) {
    switch (field) {
    case Field::inX:
        return setInField(value, std::numeric_limits<std::int64_t>::min(), &SliceDraft::setInX);
    case Field::inY:
        return setInField(value, std::numeric_limits<std::int64_t>::min(), &SliceDraft::setInY);
    case Field::inW:
        return setInField(value, 2, &SliceDraft::setInW);
    case Field::inH:
        return setInField(value, 2, &SliceDraft::setInH);
    case Field::outX:
        return setOutField(value, [](PixelRect r, std::int64_t v) { return r.x = v, r; });
    case Field::outY:
        return setOutField(value, [](PixelRect r, std::int64_t v) { return r.y = v, r; });
    case Field::outW:
        if (value && *value < 1)
            return false;
        return setOutField(value, [](PixelRect r, std::int64_t v) { return r.w = v, r; });
    case Field::outH:
        if (value && *value < 1)
            return false;
        return setOutField(value, [](PixelRect r, std::int64_t v) { return r.h = v, r; });
    case Field::screenW:
        return setScreenSide(value, true);
    case Field::screenH:
        return setScreenSide(value, false);
    case Field::splitCols:
    case Field::splitRows: {
        // The split grid is a setting of the editor, usable also while read-only.
        if (!value || *value < 1 || *value > 16)
            return false;
        Batch batch(*this);
        assign(field == Field::splitCols ? splitCols_ : splitRows_, *value);
        ++fieldsRevision_;
        notify();
        return true;
    }
    }
    return false;
}

bool AdvancedOutputModel::setInField(std::optional<std::int64_t> value, std::int64_t least,
                                     void (SliceDraft::*set)(std::int64_t)) {
    // The setter is a pointer to a SliceDraft member, so all four in fields share the same guard
    // and edit notice.
    if (!value || *value < least || !sliceGuard())
        return false;
    ((*selectedSlice_).*set)(*value);
    edited(*selectedScreen_);
    return true;
}

// The change is applied to currentOut, the explicit rect or the derived one. So setting one side
// of an absent output rect fills in the other three from what the slice shows now.
bool AdvancedOutputModel::setOutField(std::optional<std::int64_t> value, PixelRect (*change)(PixelRect, std::int64_t)) {
    if (!sliceGuard())
        return false;
    SliceDraft &slice = *selectedSlice_;
    if (value)
        slice.setOut(change(currentOut(*selectedScreen_, slice), *value));
    else
        slice.clearOut();
    edited(*selectedScreen_);
    return true;
}

bool AdvancedOutputModel::setScreenSide(std::optional<std::int64_t> value, bool width) {
    if (isReadOnly_ || !selectedScreen_)
        return false;
    ScreenDraft &screen = *selectedScreen_;
    // A blank side clears both sides together.
    if (!value) {
        screen.setScreenWidth(std::nullopt);
        screen.setScreenHeight(std::nullopt);
        edited(screen);
        return true;
    }
    if (*value < 2 || *value > 16384)
        return false;
    // A side is never stored on its own: the missing other side is fixed to the current output
    // size. For example, with output 1920×1080 and no screen size, setting width 1280 stores
    // 1280×1080.
    auto [outW, outH] = screen.outputSize(canvasWidth_, canvasHeight_);
    if (width) {
        if (!screen.screenHeight())
            screen.setScreenHeight(outH);
        screen.setScreenWidth(*value);
    } else {
        if (!screen.screenWidth())
            screen.setScreenWidth(outW);
        screen.setScreenHeight(*value);
    }
    edited(screen);
    return true;
}

// ---- Slice values ----------------------------------------------------------------------------------

void AdvancedOutputModel::setRotation(std::int64_t degrees) {
    if (!sliceGuard())
        return;
    SliceDraft &slice = *selectedSlice_;
    if (slice.rotation() == degrees)
        return;
    // When the rotation crosses between a quarter turn and a non-quarter turn and an explicit
    // output rect exists, its width and height are swapped, each at least 1. For example, 0→90
    // turns 1920×1080 into 1080×1920, while 90→270 swaps nothing.
    const bool wasQuarter = quarterTurn(slice.rotation());
    slice.setRotation(degrees);
    if (wasQuarter != quarterTurn(degrees) && slice.hasOut()) {
        const std::int64_t oldW = *slice.outW(), oldH = *slice.outH();
        slice.setOutW(std::max<std::int64_t>(1, oldH));
        slice.setOutH(std::max<std::int64_t>(1, oldW));
    }
    edited(*selectedScreen_);
}

void AdvancedOutputModel::setFlipH(bool on) {
    if (!sliceGuard())
        return;
    selectedSlice_->setFlipH(on);
    edited(*selectedScreen_);
}

void AdvancedOutputModel::setFlipV(bool on) {
    if (!sliceGuard())
        return;
    selectedSlice_->setFlipV(on);
    edited(*selectedScreen_);
}

void AdvancedOutputModel::setEnabled(const SliceDraftPtr &slice, bool on) {
    if (isReadOnly_ || !slice)
        return;
    // The slice must belong to some screen. Only the first screen found to contain it is marked
    // edited.
    for (const auto &screen : screens_)
        if (screen->indexOf(slice.get()) >= 0) {
            slice->setEnabled(on);
            edited(*screen);
            return;
        }
}

void AdvancedOutputModel::setSliceName(const std::string &text) {
    // The name is cleaned before the guard. A blank text stores no name.
    std::optional<std::string> name = cleanName(text);
    if (!sliceGuard())
        return;
    selectedSlice_->setName(std::move(name));
    edited(*selectedScreen_);
}

// Used by stage drags: the dragged slice is selected first, inside the same batch. The rect is
// stored as given, without the limits that write applies.
void AdvancedOutputModel::setSliceRect(std::int64_t index, const PixelRect &rect, bool output) {
    if (isReadOnly_ || !selectedScreen_ || index < 0 || index >= std::int64_t(selectedScreen_->slices().size()))
        return;
    Batch batch(*this);
    SliceDraftPtr slice = selectedScreen_->slices()[std::size_t(index)];
    if (slice != selectedSlice_)
        setSelectedSlice(slice);
    if (output)
        slice->setOut(rect);
    else
        slice->setIn(rect);
    edited(*selectedScreen_);
}

void AdvancedOutputModel::outFromIn() {
    if (!sliceGuard())
        return;
    SliceDraft &slice = *selectedSlice_;
    // The output position is kept, and only its size becomes the 1:1 size computed from the slice.
    const PixelRect out = currentOut(*selectedScreen_, slice);
    auto [width, height] = SliceLayouts::oneToOne(slice.toSlice());
    slice.setOut({out.x, out.y, width, height});
    edited(*selectedScreen_);
}

void AdvancedOutputModel::inFromOut() {
    if (!sliceGuard())
        return;
    SliceDraft &slice = *selectedSlice_;
    const PixelRect out = currentOut(*selectedScreen_, slice);
    const bool quarter = quarterTurn(slice.rotation());
    // The input size is taken from the output size, swapped for quarter turns. For example, at 90
    // degrees an output of 1080×1920 gives an input of 1920×1080, with the input position
    // unchanged.
    slice.setIn({slice.inX(), slice.inY(), quarter ? out.h : out.w, quarter ? out.w : out.h});
    edited(*selectedScreen_);
}

void AdvancedOutputModel::screenToMonitor() {
    if (!canUseMonitorSize())
        return;
    ScreenDraft &screen = *selectedScreen_;
    auto [width, height] = monitorSize(screen.model());
    screen.setScreenWidth(width);
    screen.setScreenHeight(height);
    edited(screen);
}

void AdvancedOutputModel::setNdi(bool on) {
    if (isReadOnly_ || !selectedScreen_ || selectedScreen_->ndi() == on)
        return;
    selectedScreen_->setNdi(on);
    edited(*selectedScreen_);
}

void AdvancedOutputModel::setNdiName(const std::string &text) {
    if (isReadOnly_ || !selectedScreen_)
        return;
    std::optional<std::string> name = cleanName(text);
    // An unchanged name, including blank staying blank, makes no edit.
    if (name == selectedScreen_->ndiName())
        return;
    selectedScreen_->setNdiName(std::move(name));
    edited(*selectedScreen_);
}

void AdvancedOutputModel::switchToProgram() {
    // The LED screen is never switched, since it has no Program choice here.
    if (isReadOnly_ || !selectedScreen_ || selectedScreen_->id().isLed)
        return;
    Batch batch(*this);
    selectedScreen_->setProgram(true);
    edited(*selectedScreen_);
    setStatus(selectedScreen_->title() + " vai mostrar o Programa ao aplicar.");
}

// ---- Slice list ------------------------------------------------------------------------------------

void AdvancedOutputModel::selectSlice(std::int64_t index) {
    if (!selectedScreen_ || index < 0 || index >= std::int64_t(selectedScreen_->slices().size()))
        return;
    selectSlice(selectedScreen_->slices()[std::size_t(index)]);
}

void AdvancedOutputModel::fixScreenSize(ScreenDraft &screen) {
    // NDI screens and screens without a known monitor width get the canvas size. Others get the
    // monitor's size, native when known.
    std::int64_t width = canvasWidth_, height = canvasHeight_;
    if (!screen.ndi() && screen.model().monitorWidth >= 1)
        std::tie(width, height) = monitorSize(screen.model());
    screen.setScreenWidth(width);
    screen.setScreenHeight(height);
}

bool AdvancedOutputModel::takesSlices(const ScreenDraft &screen) {
    if (screen.showsProgram())
        return true;
    // The status line explains why the screen takes no slices.
    setStatus(*screen.notProgramText() + ": mude a saída para Programa primeiro.");
    return false;
}

bool AdvancedOutputModel::hasRoomForSlice(const ScreenDraft &screen) {
    if (std::int64_t(screen.slices().size()) < maxSlicesPerScreen)
        return true;
    setStatus("No máximo " + std::to_string(maxSlicesPerScreen) + " fatias por tela.");
    return false;
}

void AdvancedOutputModel::addSlice() {
    if (isReadOnly_ || !selectedScreen_)
        return;
    ScreenDraft &screen = *selectedScreen_;
    if (!takesSlices(screen) || !hasRoomForSlice(screen))
        return;
    Batch batch(*this);
    // The screen size is fixed only for the first slice on a screen that has no size yet.
    if (screen.slices().empty() && !screen.screenWidth())
        fixScreenSize(screen);
    auto [dw, dh] = designSizeOf(screen);
    OutputSlice slice = SliceLayouts::first(canvasWidth_, canvasHeight_, dw, dh);
    if (!screen.slices().empty()) {
        const SliceDraft &last = *screen.slices().back();
        const PixelRect out = currentOut(screen, last);
        // Each further slice starts 20 px right and down from the last slice, both in the canvas
        // and on the output, so it does not hide under that slice.
        slice.inX = last.inX() + 20;
        slice.inY = last.inY() + 20;
        slice.outX = out.x + 20;
        slice.outY = out.y + 20;
    }
    auto draft = std::make_shared<SliceDraft>(slice);
    screen.append(draft);
    setSelectedSlice(draft);
    edited(screen);
}

void AdvancedOutputModel::duplicateSlice() {
    if (!sliceGuard())
        return;
    ScreenDraft &screen = *selectedScreen_;
    if (!hasRoomForSlice(screen))
        return;
    Batch batch(*this);
    OutputSlice copy = selectedSlice_->toSlice();
    // The copy gets a new id and no name, and is shifted 20 px. Its output position moves only
    // when both X and Y are set. It is inserted right after the original, or at the end if the
    // original is not found.
    copy.id = Uuid::random();
    copy.name.reset();
    copy.inX += 20;
    copy.inY += 20;
    if (copy.outX && copy.outY) {
        *copy.outX += 20;
        *copy.outY += 20;
    }
    auto draft = std::make_shared<SliceDraft>(copy);
    const std::int64_t index = screen.indexOf(selectedSlice_.get());
    screen.insert(draft, index < 0 ? std::int64_t(screen.slices().size()) : index + 1);
    setSelectedSlice(draft);
    edited(screen);
}

void AdvancedOutputModel::removeSlice() {
    if (!sliceGuard())
        return;
    ScreenDraft &screen = *selectedScreen_;
    const std::int64_t index = screen.indexOf(selectedSlice_.get());
    if (index < 0)
        return;
    Batch batch(*this);
    screen.remove(index);
    const auto &slices = screen.slices();
    // The selection moves to the slice that took the removed one's place, or to the new last
    // slice. For example, removing index 2 of 3 selects index 1; removing the only slice selects
    // nothing.
    setSelectedSlice(
        slices.empty() ? nullptr : slices[std::size_t(std::min<std::int64_t>(index, std::int64_t(slices.size()) - 1))]);
    edited(screen);
}

void AdvancedOutputModel::moveSlice(std::int64_t offset) {
    if (!sliceGuard())
        return;
    ScreenDraft &screen = *selectedScreen_;
    const std::int64_t index = screen.indexOf(selectedSlice_.get());
    if (index < 0)
        return;
    const std::int64_t target = index + offset;
    // A move that would go past either end is ignored.
    if (target < 0 || target >= std::int64_t(screen.slices().size()))
        return;
    screen.move(index, target);
    edited(screen);
}

// ---- Split and distribute --------------------------------------------------------------------------

void AdvancedOutputModel::splitHere() {
    if (isReadOnly_ || !selectedScreen_)
        return;
    ScreenDraftPtr screen = selectedScreen_;
    if (!takesSlices(*screen))
        return;
    // The operator is asked only when existing slices would be replaced. After the modal answer,
    // the state is checked again because the editor may have closed or gone read-only meanwhile.
    if (!screen->slices().empty()) {
        if (!host())
            return;
        if (!ask("Dividir em fatias", "Trocar as " + std::to_string(screen->slices().size()) + " fatia(s) de " +
                                          screen->title() + " por " + std::to_string(splitCols_) + " × " +
                                          std::to_string(splitRows_) + "?"))
            return;
        if (disposed_ || isReadOnly_)
            return;
    }
    Batch batch(*this);
    if (!screen->screenWidth())
        fixScreenSize(*screen);
    const std::int64_t designW = designSizeOf(*screen).first;
    // The pieces come from the canvas and the split grid, laid out against the screen's design
    // width. They replace all of the screen's slices, and the first piece is selected.
    const std::vector<OutputSlice> pieces =
        SliceLayouts::flow(canvasWidth_, canvasHeight_, splitCols_, splitRows_, designW);
    std::vector<SliceDraftPtr> drafts;
    drafts.reserve(pieces.size());
    for (const auto &piece : pieces)
        drafts.push_back(std::make_shared<SliceDraft>(piece));
    screen->setSlices(std::move(drafts));
    setSelectedSlice(screen->slices().empty() ? nullptr : screen->slices().front());
    edited(*screen);
    if (!pieces.empty())
        setStatus(screen->title() + ": " + std::to_string(pieces.size()) + " fatias de " +
                  std::to_string(pieces.front().inW) + " × " + std::to_string(pieces.front().inH) + " em 1:1.");
}

void AdvancedOutputModel::splitAcross() {
    if (isReadOnly_ || screens_.empty())
        return;
    // Pieces go to the screens in their order, one each. n is the smaller of the screen count and
    // the piece count. Screens past n keep their slices; pieces past n stay unused.
    const std::vector<OutputSlice> pieces = SliceMath::split(canvasWidth_, canvasHeight_, splitCols_, splitRows_);
    if (pieces.empty())
        return;
    const std::size_t total = pieces.size();
    const std::size_t n = std::min(screens_.size(), total);
    std::size_t withSlices = 0;
    for (std::size_t i = 0; i < n; ++i)
        if (!screens_[i]->slices().empty())
            ++withSlices;
    if (withSlices > 0) {
        if (!host())
            return;
        if (!ask("Distribuir pelas telas", "Trocar as fatias de " + std::to_string(withSlices) + " tela(s) por " +
                                               std::to_string(n) + " fatia(s) de " +
                                               std::to_string(pieces.front().inW) + " × " +
                                               std::to_string(pieces.front().inH) + ", uma por tela?"))
            return;
        if (disposed_ || isReadOnly_)
            return;
    }
    Batch batch(*this);
    const std::vector<ScreenDraftPtr> receivers(screens_.begin(), screens_.begin() + std::ptrdiff_t(n));
    for (std::size_t i = 0; i < n; ++i) {
        ScreenDraft &screen = *receivers[i];
        const OutputSlice &piece = pieces[i];
        // Every receiving screen except the LED is switched to Program. Each screen's size becomes
        // its piece's size, so the piece shows at 1:1.
        if (!screen.id().isLed)
            screen.setProgram(true);
        screen.setScreenWidth(piece.inW);
        screen.setScreenHeight(piece.inH);
        screen.setSlices({std::make_shared<SliceDraft>(piece)});
        edited(screen);
    }
    // The selection goes to the first slice of the selected screen, which may have lost its old
    // slice.
    setSelectedSlice(selectedScreen_ && !selectedScreen_->slices().empty() ? selectedScreen_->slices().front()
                                                                           : nullptr);
    refresh();
    // For example, a 2×2 grid over 3 screens gives n = 3 and reports 1 piece left without a
    // screen.
    if (total - n < 1)
        setStatus(std::to_string(n) + " fatia(s) distribuídas, uma por tela.");
    else
        setStatus(std::to_string(n) + " fatia(s) distribuídas; " + std::to_string(total - n) +
                  " ficaram sem tela (crie mais saídas na aba Saídas).");
}

} // namespace dorv
