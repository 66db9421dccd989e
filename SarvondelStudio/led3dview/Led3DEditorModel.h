#pragma once
// The model behind the LED screens editor: working copies of the project's screens, the selection, the
// text of every field editor and the refused ones. Every accepted edit is stored into the project at once
// as fresh copies (so it joins the project's undo and reaches a sync slave); changes from outside reach
// the editor through `externalChange`, which reloads only when the project's screens differ from the
// working copies. Main thread only.
#include "DorvCore/util/Uuid.h"
#include "SarvondelStudio/foundation/Signal.h"
#include "SarvondelStudio/led3dview/Led3DEditorHost.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace dorv {

class Led3DScreen;

class Led3DEditorModel {
public:
    // The editable values of a screen, in the order of the editor's rows.
    enum class Field { name, pxW, pxH, mmW, mmH, mmD, cols, rows, canvasX, canvasY, x, z, base, rotation, tilt, curve };
    static constexpr std::array<Field, 16> allFields{Field::name,    Field::pxW,      Field::pxH,  Field::mmW,
                                                     Field::mmH,     Field::mmD,      Field::cols, Field::rows,
                                                     Field::canvasX, Field::canvasY,  Field::x,    Field::z,
                                                     Field::base,    Field::rotation, Field::tilt, Field::curve};

    // Loads the project's screens and selects the first.
    Led3DEditorModel(std::shared_ptr<Led3DEditorHost> host, Led3DEditorAsker asker);
    Led3DEditorModel(const Led3DEditorModel &) = delete;
    Led3DEditorModel &operator=(const Led3DEditorModel &) = delete;

    // ---- Observed state: `changed` is emitted after every operation that changed any of it ----
    const std::vector<std::shared_ptr<Led3DScreen>> &screens() const { return screens_; }
    std::optional<std::size_t> selected() const { return selected_; }
    // The text each field editor shows for the selected screen, as typed; empty without a selection.
    const std::map<Field, std::string> &texts() const { return texts_; }
    std::string text(Field field) const;
    // The fields whose current text was refused.
    const std::set<Field> &invalid() const { return invalid_; }
    // Raised after every reload and every store: the identity of the screen list and of the notes.
    std::int64_t listRevision() const { return listRevision_; }
    bool applying() const { return applying_; }
    Signal<> changed;

    // The selected screen (a working copy), or null.
    Led3DScreen *current() const;
    // The catalogue row of `current` (the catalogue's length for "Personalizado"), or -1 without one.
    int panelIndex() const;
    // The program canvas taken to whole pixels (halves away from zero).
    std::int64_t canvasWidth() const;
    std::int64_t canvasHeight() const;
    const std::shared_ptr<Led3DEditorHost> &host() const { return host_; }

    // ---- Operations ----
    // Copies the project's screens again and selects the screen with id `keep` (else the first).
    void reload(const std::optional<Uuid> &keep);
    // Reloads, keeping the selected screen, when the project's screens differ from the working copies;
    // does nothing while the model itself stores.
    void externalChange();
    // A click on a row of the screen list: selects it and shows its values; stores nothing.
    void select(std::size_t index);
    // Fills the field texts from `current` and clears the marks.
    void loadTexts();
    // Stores fresh copies of the working copies into the project.
    void apply();
    // One keystroke in a field editor: the text stays as typed; an accepted value is stored at once, a
    // refused one marks the field.
    void setText(Field field, const std::string &text);
    // The panel menu: a catalogue row, or the catalogue's length for "Personalizado".
    void choosePanel(int index);
    void add();
    void duplicate();
    void remove();
    // "Ocupar o canvas inteiro": the selected screen covers the canvas from its corner.
    void fillCanvas();
    // Replaces the screens by those of a calculator file the operator chooses (asking first when the
    // editor has screens), then tells when the file's pixel map differs from the canvas.
    void importFromCalculator();

    // A decimal as the operator types it: comma or point, U+2212 for minus, blanks between digits;
    // none when the text is not one finite number.
    static std::optional<double> number(std::string_view text);
    // The editor's form of a decimal: at most three decimals, a comma, never "-0".
    static std::string decimalText(double value);
    // Parses and stores one field text into `screen`; false (and nothing changed) when refused.
    static bool write(Led3DScreen &screen, Field field, std::string_view text);

private:
    // The shape (seams, bends, front columns) that a change of column count took off the selected screen,
    // with the count it was drawn for: typing that count again brings it back.
    struct HeldShape {
        Uuid screen;
        std::int64_t columns = 0;
        std::optional<std::vector<double>> seams;
        std::optional<std::vector<double>> bends;
        std::optional<std::vector<std::int64_t>> front;
    };
    void holdOrRestoreShape(Led3DScreen &screen, const std::optional<HeldShape> &before);
    std::string projectJson() const;
    std::string workingJson() const;

    std::shared_ptr<Led3DEditorHost> host_;
    Led3DEditorAsker asker_;
    std::vector<std::shared_ptr<Led3DScreen>> screens_;
    std::optional<std::size_t> selected_;
    std::map<Field, std::string> texts_;
    std::set<Field> invalid_;
    std::int64_t listRevision_ = 0;
    bool applying_ = false;
    std::optional<HeldShape> held_;
};

} // namespace dorv
