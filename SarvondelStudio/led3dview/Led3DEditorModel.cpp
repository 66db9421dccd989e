/*
 * Keeps a working copy of the project's LED screens (clones of the host's objects), the selected
 * index and the text typed into each field, and writes every accepted edit straight back through
 * the host. Each edit runs setText → write → apply: the text is kept even when invalid, a valid
 * one lands in the screen's member, and apply hands the host fresh clones while applying_ hides
 * the resulting revision echo from externalChange. Integer fields go through MathField and a
 * per-field range, decimal fields through a comma-tolerant parser, and names are trimmed.
 * loadTexts rebuilds every text from the selected screen and must follow any change of selection
 * or of several values at once.
 */
#include "SarvondelStudio/led3dview/Led3DEditorModel.h"

#include "DorvCore/led3d/Led3DImport.h"
#include "DorvCore/led3d/Led3DPanel.h"
#include "DorvCore/led3d/Led3DSettings.h"
#include "DorvCore/sync/SyncJson.h"
#include "DorvCore/util/MathField.h"
#include "DorvCore/util/NumberText.h"
#include "DorvCore/util/TextTrim.h"

#include <QFile>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>

namespace dorv {

namespace {

using Field = Led3DEditorModel::Field;

// Inclusive bounds on an integer field's value, checked by write.
struct Range {
    std::int64_t low;
    std::int64_t high;
};
// The extremes of int64 stand for "no bound" here and are also the limits saturatedSum clamps to.
constexpr std::int64_t anyLow = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t anyHigh = std::numeric_limits<std::int64_t>::max();

// The accepted values of an integer field; none for the text and decimal fields.
std::optional<Range> integerRange(Field field) {
    // A field that gets a range here is parsed as an integer by write; any other field except the
    // name falls through to the decimal parser. For example, a depth of 600 mm is rejected because
    // mmD only accepts 20 to 500.
    switch (field) {
    case Field::pxW:
    case Field::pxH:
        return Range{1, anyHigh};
    case Field::mmW:
    case Field::mmH:
        return Range{10, anyHigh};
    case Field::mmD:
        return Range{20, 500};
    case Field::cols:
        return Range{1, Led3DPanels::maxColumns};
    case Field::rows:
        return Range{1, Led3DPanels::maxRows};
    case Field::canvasX:
    case Field::canvasY:
        return Range{anyLow, anyHigh};
    default:
        return std::nullopt;
    }
}

// write dereferences this result unchecked, so every field that integerRange gives a range must be
// mapped here.
std::int64_t *integerSlot(Led3DScreen &s, Field field) {
    switch (field) {
    case Field::pxW:
        return &s.cabinetPixelsW;
    case Field::pxH:
        return &s.cabinetPixelsH;
    case Field::mmW:
        return &s.cabinetWidthMm;
    case Field::mmH:
        return &s.cabinetHeightMm;
    case Field::mmD:
        return &s.cabinetDepthMm;
    case Field::cols:
        return &s.columns;
    case Field::rows:
        return &s.rows;
    case Field::canvasX:
        return &s.canvasX;
    case Field::canvasY:
        return &s.canvasY;
    default:
        return nullptr;
    }
}

// Used for every field that has neither a name nor an integer slot; write dereferences the result
// unchecked.
double *decimalSlot(Led3DScreen &s, Field field) {
    switch (field) {
    case Field::x:
        return &s.x;
    case Field::z:
        return &s.z;
    case Field::base:
        return &s.base;
    case Field::rotation:
        return &s.rotation;
    case Field::tilt:
        return &s.tilt;
    case Field::curve:
        return &s.curve;
    default:
        return nullptr;
    }
}

// Editing any of these resets the screen's panel model in setText, so panelIndex then reports the
// custom entry.
bool isCabinetField(Field field) {
    return field == Field::pxW || field == Field::pxH || field == Field::mmW || field == Field::mmH ||
           field == Field::mmD;
}

// Metres kept to whole centimetres, halves away from zero.
double toCentimetres(double metres) {
    // For example, 0.456 m becomes 45.6, rounds to 46 and returns 0.46.
    return std::round(metres * 100) / 100;
}

// Signed overflow is only possible when both operands share a sign, so b's sign tells which end to
// clamp to: anyHigh + 1 gives anyHigh.
std::int64_t saturatedSum(std::int64_t a, std::int64_t b) {
    std::int64_t sum = 0;
    if (__builtin_add_overflow(a, b, &sum))
        return b > 0 ? anyHigh : anyLow;
    return sum;
}

// The JSON text of a section as the project would hold it; "null" for none.
std::string sectionJson(const std::shared_ptr<Led3DSettings> &settings) {
    return settings ? SyncJson::string(*settings) : "null";
}

} // namespace

// reload with nothing to keep selects the first screen, or none when the project has no screens.
Led3DEditorModel::Led3DEditorModel(std::shared_ptr<Led3DEditorHost> host, Led3DEditorAsker asker)
    : host_(std::move(host)), asker_(std::move(asker)) {
    reload(std::nullopt);
}

// An unknown field, or any field while no screen is selected (loadTexts clears the map), reads as
// an empty string.
std::string Led3DEditorModel::text(Field field) const {
    auto it = texts_.find(field);
    return it == texts_.end() ? std::string() : it->second;
}

// Null when nothing is selected or the index no longer fits the list.
Led3DScreen *Led3DEditorModel::current() const {
    return selected_ && *selected_ < screens_.size() ? screens_[*selected_].get() : nullptr;
}

// Returns -1 with no screen, all.size() (the custom entry) when the screen matches no known panel,
// or the panel's position in Led3DPanels::all().
int Led3DEditorModel::panelIndex() const {
    Led3DScreen *screen = current();
    if (!screen)
        return -1;
    auto panel = Led3DPanels::of(*screen);
    const auto &all = Led3DPanels::all();
    if (!panel)
        return int(all.size());
    return int(std::find(all.begin(), all.end(), *panel) - all.begin());
}

// llround rounds halves away from zero, so a canvas 1919.5 wide counts as 1920.
std::int64_t Led3DEditorModel::canvasWidth() const {
    return std::llround(host_->canvasWidth());
}

std::int64_t Led3DEditorModel::canvasHeight() const {
    return std::llround(host_->canvasHeight());
}

// The screens are cloned so that editing never touches the project's own objects. If `keep` is
// absent or not found, the first screen is selected.
void Led3DEditorModel::reload(const std::optional<Uuid> &keep) {
    screens_.clear();
    if (auto settings = host_->led3D(); settings && settings->screens)
        for (const auto &screen : *settings->screens)
            screens_.push_back(screen->clone());
    std::size_t candidate = 0;
    if (keep)
        for (std::size_t i = 0; i < screens_.size(); ++i)
            if (screens_[i]->id == *keep) {
                candidate = i;
                break;
            }
    selected_ = screens_.empty() ? std::nullopt : std::optional(std::min(candidate, screens_.size() - 1));
    loadTexts();
    ++listRevision_;
    changed.emit();
}

std::string Led3DEditorModel::projectJson() const {
    return sectionJson(host_->led3D());
}

std::string Led3DEditorModel::workingJson() const {
    auto working = std::make_shared<Led3DSettings>();
    working->screens = screens_;
    return sectionJson(Led3DSettings::orNil(working));
}

// While apply is storing, the host's revision signal reaches here and is ignored. A change that
// leaves the section's JSON identical also keeps the typed texts and invalid marks. Otherwise the
// list reloads and keeps the same screen selected by id.
void Led3DEditorModel::externalChange() {
    if (applying_)
        return;
    if (workingJson() == projectJson())
        return;
    Led3DScreen *screen = current();
    reload(screen ? std::optional(screen->id) : std::nullopt);
}

// An out-of-range index is ignored. Switching screens discards invalid texts and any held column
// shape.
void Led3DEditorModel::select(std::size_t index) {
    if (index >= screens_.size())
        return;
    selected_ = index;
    loadTexts();
    changed.emit();
}

// Integer members are written with NumberText::integer and decimal members with decimalText; a
// screen without a name shows an empty field.
void Led3DEditorModel::loadTexts() {
    invalid_.clear();
    held_.reset();
    texts_.clear();
    Led3DScreen *s = current();
    if (!s)
        return;
    texts_[Field::name] = s->name.value_or("");
    for (Field field : allFields) {
        if (std::int64_t *slot = integerSlot(*s, field))
            texts_[field] = NumberText::integer(*slot);
        else if (double *slot = decimalSlot(*s, field))
            texts_[field] = decimalText(*slot);
    }
}

// The host receives its own clones, so later edits to screens_ do not reach the stored section
// until the next apply.
void Led3DEditorModel::apply() {
    auto settings = std::make_shared<Led3DSettings>();
    std::vector<std::shared_ptr<Led3DScreen>> copies;
    copies.reserve(screens_.size());
    for (const auto &screen : screens_)
        copies.push_back(screen->clone());
    settings->screens = std::move(copies);
    applying_ = true;
    host_->setLed3D(settings);
    applying_ = false;
    ++listRevision_;
    changed.emit();
}

// The typed text is stored before validation so the field keeps showing what was typed; an invalid
// text is only marked in invalid_ and nothing is applied.
void Led3DEditorModel::setText(Field field, const std::string &text) {
    texts_[field] = text;
    Led3DScreen *s = current();
    if (!s) {
        changed.emit();
        return;
    }
    std::optional<HeldShape> before;
    // The shape as it was before this keystroke, captured only for a column edit on a screen that
    // has a shape.
    if (field == Field::cols && s->hasShape())
        before = HeldShape{s->id, s->columns, s->seams, s->bends, s->front};
    if (!write(*s, field, text)) {
        invalid_.insert(field);
        changed.emit();
        return;
    }
    invalid_.erase(field);
    if (field == Field::cols)
        holdOrRestoreShape(*s, before);
    else if (field == Field::curve)
        held_.reset(); // a typed curve replaces the calculator's shape for good
    if (isCabinetField(field))
        s->model.reset();
    apply();
}

// Typing a column count keystroke by keystroke passes through other counts ("1" on the way to "12"): the
// shape those counts drop is held, and comes back when the count it was drawn for is typed again.
void Led3DEditorModel::holdOrRestoreShape(Led3DScreen &screen, const std::optional<HeldShape> &before) {
    if (before && !screen.hasShape()) {
        held_ = before;
        return;
    }
    if (held_ && held_->screen == screen.id && !screen.hasShape() && screen.columns == held_->columns) {
        screen.seams = held_->seams;
        screen.bends = held_->bends;
        screen.front = held_->front;
    }
}

// Returns false and leaves the screen untouched when the text is rejected. A changed column count
// clears the shape, and so does any curve edit, even to the same value.
bool Led3DEditorModel::write(Led3DScreen &screen, Field field, std::string_view text) {
    if (field == Field::name) {
        std::string_view trimmed = TextTrim::spacesAndTabs(text);
        screen.name = trimmed.empty() ? std::nullopt : std::optional<std::string>(trimmed);
        return true;
    }
    if (auto range = integerRange(field)) {
        auto value = MathField::tryEval(text);
        // Out-of-range values are refused rather than clamped, whereas tilt and curve below are
        // clamped.
        if (!value || *value < range->low || *value > range->high)
            return false;
        if (field == Field::cols && *value != screen.columns)
            screen.clearShape();
        *integerSlot(screen, field) = *value;
        return true;
    }
    auto value = number(text);
    if (!value)
        return false;
    if (field == Field::tilt)
        *value = std::clamp(*value, -89.0, 89.0);
    if (field == Field::curve) {
        screen.clearShape();
        *value = std::clamp(*value, -60.0, 60.0);
    }
    *decimalSlot(screen, field) = *value;
    return true;
}

// After trimming spaces and tabs, inner spaces are removed, the three-byte UTF-8 minus U+2212
// becomes '-' and commas become points. For example, "−1 234,5" gives -1234.5, while "1,234.5"
// becomes "1.234.5" and is rejected.
std::optional<double> Led3DEditorModel::number(std::string_view text) {
    std::string plain;
    for (char c : TextTrim::spacesAndTabs(text))
        if (c != ' ')
            plain += c;
    std::string normal;
    for (std::size_t i = 0; i < plain.size(); ++i) {
        if (plain.compare(i, 3, "\u2212") == 0) {
            normal += '-';
            i += 2;
        } else {
            normal += plain[i] == ',' ? '.' : plain[i];
        }
    }
    // The C library's syntax: an optional sign, digits with an optional point, an optional exponent.
    std::string_view digits = normal;
    bool negative = false;
    // The sign is taken off by hand because from_chars does not accept a leading '+'.
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    // Requiring a digit or point first rejects "inf", "nan" and a doubled sign such as "--1".
    if (digits.empty() || !(std::isdigit(static_cast<unsigned char>(digits.front())) || digits.front() == '.'))
        return std::nullopt;
    double value = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // An out-of-range value such as "1e999" makes from_chars report an error, so it is rejected
    // here too.
    if (error != std::errc() || end != digits.data() + digits.size() || !std::isfinite(value))
        return std::nullopt;
    return negative ? -value : value;
}

// Three decimals with a comma; a value that NumberText writes as "-0" shows as "0".
std::string Led3DEditorModel::decimalText(double value) {
    std::string text = NumberText::commaDecimal(value, 3);
    return text == "-0" ? "0" : text;
}

// Any index from all.size() upward means the custom entry and only drops the panel model.
// loadTexts then shows the cabinet values the chosen panel set.
void Led3DEditorModel::choosePanel(int index) {
    Led3DScreen *s = current();
    if (!s || index < 0)
        return;
    const auto &all = Led3DPanels::all();
    if (std::size_t(index) < all.size())
        s->usePanel(all[std::size_t(index)]);
    else
        s->model.reset();
    loadTexts();
    apply();
}

// The first screen fills the canvas. A later one copies the last screen's cabinet, starts on the
// canvas at the rightmost edge of all screens and takes enough columns to reach the canvas's right
// side: with a canvas 1920 wide, a right edge at 1280 and pixelsW() of 128, it gets 5 columns, and
// never fewer than 1.
void Led3DEditorModel::add() {
    auto screen = std::make_shared<Led3DScreen>();
    if (screens_.empty()) {
        screen->fillCanvas(canvasWidth(), canvasHeight());
    } else {
        const Led3DScreen &last = *screens_.back();
        screen->model = last.model;
        screen->cabinetPixelsW = last.cabinetPixelsW;
        screen->cabinetPixelsH = last.cabinetPixelsH;
        screen->cabinetWidthMm = last.cabinetWidthMm;
        screen->cabinetHeightMm = last.cabinetHeightMm;
        screen->cabinetDepthMm = last.cabinetDepthMm;
        std::int64_t right = anyLow;
        for (const auto &s : screens_)
            right = std::max(right, saturatedSum(s->canvasX, s->canvasWidth()));
        screen->canvasX = right;
        screen->canvasY = last.canvasY;
        double columns = std::round((double(canvasWidth()) - double(right)) / double(screen->pixelsW()));
        screen->columns = std::int64_t(std::clamp(columns, 1.0, double(Led3DPanels::maxColumns)));
        screen->rows = last.rows;
        // Placed 0.5 beyond the last screen: with last.x 0, last.width() 3 and a new width() of 2,
        // this gives 0 + 1.5 + 0.5 + 1 = 3.0.
        screen->x = toCentimetres(last.x + last.width() / 2 + 0.5 + screen->width() / 2);
        screen->z = last.z;
        screen->base = last.base;
    }
    screens_.push_back(screen);
    selected_ = screens_.size() - 1;
    loadTexts();
    apply();
}

// The copy gets a new id and no name, sits right after the original in the list and becomes the
// selection. With x 2 and width() 3, its x is 5.5.
void Led3DEditorModel::duplicate() {
    Led3DScreen *s = current();
    if (!s)
        return;
    auto copy = s->clone();
    copy->id = Uuid::random();
    copy->name.reset();
    copy->x = toCentimetres(s->x + s->width() + 0.5);
    std::size_t at = *selected_ + 1;
    screens_.insert(screens_.begin() + std::ptrdiff_t(at), copy);
    selected_ = at;
    loadTexts();
    apply();
}

// The selection keeps its index, or moves to the new last screen: removing index 2 of 3 selects
// index 1.
void Led3DEditorModel::remove() {
    if (!selected_ || *selected_ >= screens_.size())
        return;
    std::size_t old = *selected_;
    screens_.erase(screens_.begin() + std::ptrdiff_t(old));
    selected_ = screens_.empty() ? std::nullopt : std::optional(std::min(old, screens_.size() - 1));
    loadTexts();
    apply();
}

void Led3DEditorModel::fillCanvas() {
    Led3DScreen *s = current();
    if (!s)
        return;
    s->fillCanvas(canvasWidth(), canvasHeight());
    loadTexts();
    apply();
}

// Nothing happens when no file is chosen or no chooser is given. Read and parse failures are
// reported as warnings and change nothing. Existing screens are replaced only after a "Sim", and a
// missing confirm counts as "Não". An import without screens empties the list.
void Led3DEditorModel::importFromCalculator() {
    auto path = asker_.chooseFile ? asker_.chooseFile() : std::nullopt;
    if (!path)
        return;
    const auto fail = [&](const std::string &text) {
        if (asker_.tell)
            asker_.tell(text, Led3DEditorAsker::Style::warning);
    };
    Led3DImport::Result result;
    try {
        QFile file(QString::fromStdString(*path));
        if (!file.open(QIODevice::ReadOnly))
            return fail("Não consegui ler o arquivo: " + file.errorString().toStdString());
        QByteArray bytes = file.readAll();
        if (file.error() != QFileDevice::NoError)
            return fail("Não consegui ler o arquivo: " + file.errorString().toStdString());
        result = Led3DImport::parse(std::string_view(bytes.constData(), std::size_t(bytes.size())));
    } catch (const Led3DImportError &error) {
        return fail(error.message);
    } catch (const std::exception &error) {
        return fail(std::string("Não consegui ler o arquivo: ") + error.what());
    }
    std::vector<std::shared_ptr<Led3DScreen>> incoming;
    if (result.settings && result.settings->screens)
        incoming = *result.settings->screens;
    if (!screens_.empty()) {
        std::string question = Led3DPanels::importReplace(screens_.size(), incoming.size());
        if (!asker_.confirm || !asker_.confirm(question))
            return;
    }
    screens_ = std::move(incoming);
    selected_ = screens_.empty() ? std::nullopt : std::optional<std::size_t>(0);
    loadTexts();
    apply();
    // The note about the canvas sizes is shown only after the imported screens are stored.
    if (auto note =
            Led3DPanels::importCanvasNote(result.canvasWidth, result.canvasHeight, canvasWidth(), canvasHeight());
        note && asker_.tell)
        asker_.tell(*note, Led3DEditorAsker::Style::informational);
}

} // namespace dorv
