// The LED screens editor model over the real controller: every accepted keystroke stored into the project
// at once, refused texts marked, the buttons under the list, the panel menu, reloads from outside, and a
// column count retyped over itself keeping the calculator's shape.
#include "Led3DEditorTestSupport.h"

#include "DorvCore/json/DotNetJson.h"
#include "DorvCore/led3d/Led3DPanel.h"
#include "SarvondelStudio/project/ProjectController.h"
#include "core/RequiredTool.h"

#include <clocale>

using namespace dorv;
using namespace dorv::test;
using Field = Led3DEditorModel::Field;

namespace {

// Builds a screen with a full shape for `columns` columns: columns − 1 seams of 2, one bend of 1
// per column, and a front from 2 to columns − 2. For 12 columns that is 11 seams, 12 bends and
// front {2, 10}. Callers pass 12 and 6.
std::shared_ptr<Led3DScreen> shaped(std::int64_t columns) {
    auto s = std::make_shared<Led3DScreen>();
    s->columns = columns;
    s->seams = std::vector<double>(std::size_t(columns - 1), 2.0);
    s->bends = std::vector<double>(std::size_t(columns), 1.0);
    s->front = std::vector<std::int64_t>{2, columns - 2};
    return s;
}

} // namespace

TEST_F(Led3DEditorTest, AnEmptyProjectGetsAFirstScreenFittedToTheCanvas) {
    auto model = openModel();
    // An empty project has no selection and no texts, and a panelIndex of −1 means no panel
    // applies.
    EXPECT_TRUE(model->screens().empty());
    EXPECT_EQ(model->selected(), std::nullopt);
    EXPECT_TRUE(model->texts().empty());
    EXPECT_EQ(model->panelIndex(), -1);
    const int before = revision();
    const auto listRevision = model->listRevision();

    // add() stores into the project at once, raises the revision and marks the document dirty. It
    // also selects the new screen and fills its texts and panel index.
    model->add();
    auto saved = stored();
    ASSERT_EQ(saved.size(), 1u) << "stored at once";
    EXPECT_EQ(saved[0]->columns, 11);
    EXPECT_EQ(saved[0]->rows, 6);
    EXPECT_EQ(saved[0]->canvasX, 0);
    EXPECT_EQ(saved[0]->canvasY, 0);
    EXPECT_EQ(saved[0]->model, std::nullopt);
    EXPECT_EQ(saved[0]->id, model->screens()[0]->id);
    // The ids match but the pointers differ, which shows that the project holds copies of the
    // editor's screens.
    EXPECT_NE(saved[0], model->screens()[0]) << "the project holds copies, never the working objects";
    EXPECT_GT(revision(), before);
    EXPECT_TRUE(vm->isDirty());
    EXPECT_EQ(model->selected(), 0u);
    EXPECT_EQ(model->text(Field::cols), "11");
    EXPECT_EQ(model->text(Field::x), "0");
    EXPECT_EQ(model->panelIndex(), 7) << "the default cabinet is found by its values";
    EXPECT_GT(model->listRevision(), listRevision);
}

TEST_F(Led3DEditorTest, FieldTextsAreStoredAtOnceOrMarked) {
    auto model = openModel();
    model->add();
    struct Case {
        Field field;
        std::string text;
        bool accepted;
        std::function<bool(const Led3DScreen &)> holds;
    };
    // Each case types one text into one field. Out-of-range numbers are either refused (cols 401,
    // rows 201, mmD 19 or 501) or clamped (curve 75 to 60, tilt −100 to −89). "1920/2" is read as
    // 960, and a name of only blanks clears the name.
    const Case cases[] = {
        {Field::canvasX, "1920/2", true, [](const Led3DScreen &s) { return s.canvasX == 960; }},
        {Field::canvasY, "-40", true, [](const Led3DScreen &s) { return s.canvasY == -40; }},
        {Field::pxW, "0", false, {}},
        {Field::pxW, "", false, {}},
        {Field::pxW, "12a", false, {}},
        {Field::mmW, "9", false, {}},
        {Field::mmD, "501", false, {}},
        {Field::mmD, "19", false, {}},
        {Field::cols, "401", false, {}},
        {Field::rows, "201", false, {}},
        {Field::rows, "200", true, [](const Led3DScreen &s) { return s.rows == 200; }},
        {Field::mmD, "500", true, [](const Led3DScreen &s) { return s.cabinetDepthMm == 500 && !s.model; }},
        {Field::curve, "75", true, [](const Led3DScreen &s) { return s.curve == 60; }},
        {Field::curve, "−75", true, [](const Led3DScreen &s) { return s.curve == -60; }},
        {Field::tilt, "-100", true, [](const Led3DScreen &s) { return s.tilt == -89; }},
        {Field::x, "1,5", true, [](const Led3DScreen &s) { return s.x == 1.5; }},
        {Field::z, " 1 000,25\t", true, [](const Led3DScreen &s) { return s.z == 1000.25; }},
        {Field::z, "1.000,5", false, {}},
        {Field::base, "1e400", false, {}},
        {Field::rotation, "nan", false, {}},
        {Field::name, "  Fundo\t", true, [](const Led3DScreen &s) { return s.name == "Fundo"; }},
        {Field::name, " \t", true, [](const Led3DScreen &s) { return !s.name; }},
    };
    for (const auto &c : cases) {
        // The whole Led3D section is encoded before each keystroke, so a refused text can be shown
        // to change nothing at all.
        const std::string before = DotNetJson::encodeRecord(*vm->project()->settings->led3D, false, true);
        const int revisionBefore = revision();
        model->setText(c.field, c.text);
        EXPECT_EQ(model->text(c.field), c.text) << "the text stays as typed";
        EXPECT_EQ(model->invalid().count(c.field) == 0, c.accepted) << c.text;
        // An accepted text must raise the revision and hold both in the stored copy and in the
        // editor's current screen.
        if (c.accepted) {
            EXPECT_GT(revision(), revisionBefore) << c.text;
            EXPECT_TRUE(c.holds(*stored()[0])) << c.text;
            EXPECT_TRUE(c.holds(*model->current())) << c.text;
        } else {
            EXPECT_EQ(revision(), revisionBefore) << c.text;
            EXPECT_EQ(DotNetJson::encodeRecord(*vm->project()->settings->led3D, false, true), before) << c.text;
        }
    }
    // A valid width typed after the refused ones clears that field's mark.
    model->setText(Field::pxW, "170");
    EXPECT_EQ(model->invalid().count(Field::pxW), 0u) << "an accepted text takes the mark away";
    EXPECT_EQ(stored()[0]->cabinetPixelsW, 170);
    EXPECT_EQ(model->text(Field::canvasX), "1920/2") << "accepted texts are not rewritten";
    // loadTexts rewrites every text from the stored values and drops the marks. The unstored "abc"
    // disappears, "1920/2" becomes "960", and z shows with a decimal comma.
    model->setText(Field::mmW, "abc");
    model->loadTexts();
    EXPECT_TRUE(model->invalid().empty());
    EXPECT_EQ(model->text(Field::canvasX), "960");
    EXPECT_EQ(model->text(Field::z), "1000,25");
}

TEST_F(Led3DEditorTest, CurveAndAnotherColumnCountDropTheShapeButRetypingTheCountKeepsIt) {
    storeScreens({shaped(12), shaped(6)});
    auto model = openModel();
    const auto hasShape = [&] { return stored()[0]->seams && stored()[0]->bends && stored()[0]->front; };
    ASSERT_TRUE(hasShape());

    // Typing the count the screen already has keeps its shape.
    model->setText(Field::cols, "12"); // the count the screen has
    EXPECT_TRUE(hasShape());

    // Selecting the field's "12" and typing it again: "1" on the way, then "12".
    model->setText(Field::cols, "1");
    // Typing "1" on the way to "12" stores a one-column screen with no shape, but the model holds
    // the dropped shape. Typing "12" again restores it with its 11 seams and front {2, 10}.
    EXPECT_EQ(stored()[0]->columns, 1) << "every keystroke stores at once";
    EXPECT_FALSE(stored()[0]->hasShape());
    EXPECT_FALSE(Led3DPanels::shapeNote(*model->current()));
    model->setText(Field::cols, "12");
    EXPECT_EQ(stored()[0]->columns, 12);
    ASSERT_TRUE(hasShape()) << "the count the shape was drawn for brings it back";
    EXPECT_EQ(stored()[0]->seams->size(), 11u);
    EXPECT_EQ(*stored()[0]->front, (std::vector<std::int64_t>{2, 10}));

    // Through a refused text and other counts, and back.
    model->setText(Field::cols, "");
    model->setText(Field::cols, "13");
    EXPECT_FALSE(stored()[0]->hasShape());
    model->setText(Field::cols, "1");
    model->setText(Field::cols, "12");
    EXPECT_TRUE(hasShape());

    // Another selection forgets the held shape.
    model->setText(Field::cols, "4");
    // Selecting another screen and coming back clears the held shape, so typing 12 no longer
    // restores it.
    model->select(1);
    model->select(0);
    model->setText(Field::cols, "12");
    EXPECT_FALSE(stored()[0]->hasShape());

    // A typed curve replaces the shape for good.
    storeScreens({shaped(12)});
    // reload picks up the newly stored screen. A curve typed while the count is 1 ends the held
    // shape, so going back to 12 keeps the curve of 3 and no shape.
    model->reload(std::nullopt);
    model->setText(Field::cols, "1");
    model->setText(Field::curve, "3");
    model->setText(Field::cols, "12");
    EXPECT_FALSE(stored()[0]->hasShape());
    EXPECT_EQ(stored()[0]->curve, 3);
}

TEST_F(Led3DEditorTest, AddAndDuplicatePlaceScreensHalfAMetreApart) {
    vm->document().canvasWidth.set(3360);
    // The comment gives 1680 px over 10 cabinets, which is 168 px per cabinet. On the 3360 px
    // canvas that leaves 3360 − 1680 = 1680 px on the right, room for 10 columns.
    storeScreens({screen("Centro", 10)}); // 10 cabinets of 500 mm: 5 m, 1680 px
    auto model = openModel();
    // The added screen starts on the canvas where the rightmost screen ends, at 1680. It gets as
    // many whole cabinets as fit in the width left.
    model->add();
    ASSERT_EQ(stored().size(), 2u);
    const Led3DScreen &added = *stored()[1];
    EXPECT_EQ(added.canvasX, 1680) << "right of every screen";
    EXPECT_EQ(added.columns, 10) << "the part of the canvas left on the right";
    EXPECT_DOUBLE_EQ(added.x, 5.5);
    EXPECT_EQ(added.name, std::nullopt);
    EXPECT_EQ(model->selected(), 1u);

    model->select(0);
    // The duplicate lands right after its original at index 1 and is selected. It gets a new id,
    // no name, and the same placement rule as add.
    model->duplicate();
    auto saved = stored();
    ASSERT_EQ(saved.size(), 3u);
    EXPECT_EQ(saved[0]->name, "Centro");
    EXPECT_EQ(saved[1]->name, std::nullopt) << "the copy is named by its place";
    EXPECT_NE(saved[1]->id, saved[0]->id);
    EXPECT_DOUBLE_EQ(saved[1]->x, 5.5);
    EXPECT_EQ(saved[1]->columns, 10);
    EXPECT_EQ(model->selected(), 1u);

    // Nothing left on the right still gives one column; places keep whole centimetres.
    storeScreens({screen("Larga", 20, 0.004)});
    model->reload(std::nullopt);
    model->add();
    EXPECT_EQ(stored()[1]->canvasX, 3360);
    EXPECT_EQ(stored()[1]->columns, 1);
    EXPECT_DOUBLE_EQ(stored()[1]->x, 5.75);
}

TEST_F(Led3DEditorTest, RemovingTheLastScreenRemovesTheSection) {
    storeScreens({screen("A", 2), screen("B", 3), screen("C", 4)});
    auto model = openModel();
    model->select(2);
    // Removing the last screen selects the new last one; removing the first selects the screen
    // that moved into index 0.
    model->remove();
    EXPECT_EQ(model->selected(), 1u) << "the new last one";
    model->select(0);
    model->remove();
    EXPECT_EQ(model->selected(), 0u) << "the screen that moved into its place";
    EXPECT_EQ(model->current()->name, "B");
    // Removing the only screen left clears the selection and removes the Led3D section altogether.
    model->remove();
    EXPECT_EQ(model->selected(), std::nullopt);
    EXPECT_EQ(vm->project()->settings->led3D, nullptr);
    // With no selection, remove, duplicate, setText and choosePanel must all leave the section
    // absent.
    model->remove();
    model->duplicate();
    model->setText(Field::cols, "3");
    model->choosePanel(0);
    EXPECT_EQ(vm->project()->settings->led3D, nullptr) << "without a selection nothing happens";
}

TEST_F(Led3DEditorTest, PanelMenuFollowsTheCabinetValues) {
    storeScreens({screen("A", 2)});
    auto model = openModel();
    const auto &all = Led3DPanels::all();
    // Choosing catalogue entry 6 stores its name and copies its cabinet values into the screen and
    // into the texts.
    model->choosePanel(6);
    EXPECT_EQ(stored()[0]->model, all[6].name);
    EXPECT_EQ(model->text(Field::pxH), "336") << "the cabinet editors show the panel's values";
    EXPECT_EQ(model->text(Field::mmH), "1000");
    EXPECT_EQ(model->panelIndex(), 6);

    // The index one past the catalogue clears the stored name but keeps the values, so the menu
    // still finds entry 6 by those values. A depth of 81 then matches no entry, and the index
    // becomes one past the catalogue.
    model->choosePanel(int(all.size()));
    EXPECT_EQ(stored()[0]->model, std::nullopt);
    EXPECT_EQ(stored()[0]->cabinetPixelsH, 336);
    EXPECT_EQ(model->panelIndex(), 6) << "still found by its values";
    model->setText(Field::mmD, "81");
    EXPECT_EQ(model->panelIndex(), int(all.size()));

    // Typing a catalogue panel's five values by hand finds it.
    model->setText(Field::pxH, "168");
    model->setText(Field::mmH, "500");
    model->setText(Field::mmD, "90");
    EXPECT_EQ(stored()[0]->model, std::nullopt);
    EXPECT_EQ(model->panelIndex(), 9);
    model->choosePanel(-1);
    EXPECT_EQ(model->panelIndex(), 9);
}

TEST_F(Led3DEditorTest, OutsideChangesReloadOnlyWhenTheScreensDiffer) {
    storeScreens({screen("A", 2), screen("B", 3), screen("C", 4)});
    auto model = openModel();
    model->select(1);
    // A refused text on the selected screen shows whether a reload keeps or drops the typed texts.
    model->setText(Field::x, "abc");
    const auto listRevision = model->listRevision();

    // The same screens stored again (as an undo to equal JSON would).
    std::vector<std::shared_ptr<Led3DScreen>> same;
    for (const auto &s : stored())
        same.push_back(s->clone());
    // Storing clones with equal content must not count as a change: the list revision, the typed
    // text and its mark all stay.
    storeScreens(same);
    model->externalChange();
    EXPECT_EQ(model->listRevision(), listRevision);
    EXPECT_EQ(model->text(Field::x), "abc") << "the text as typed and its mark stay";
    EXPECT_EQ(model->invalid().count(Field::x), 1u);

    // B moved to the end and A renamed: B stays selected where it now stands.
    auto b = stored()[1]->clone();
    auto a = stored()[0]->clone();
    a->name = "A2";
    // With B moved to the end and A renamed, the reload follows the selected screen by id to index
    // 2 and drops the marks.
    storeScreens({a, stored()[2]->clone(), b});
    model->externalChange();
    EXPECT_GT(model->listRevision(), listRevision);
    EXPECT_EQ(model->selected(), 2u);
    EXPECT_EQ(model->current()->name, "B");
    EXPECT_TRUE(model->invalid().empty());
    EXPECT_EQ(model->screens()[0]->name, "A2");

    // The selected screen gone: the first is selected.
    storeScreens({stored()[1]->clone()});
    // When the selected screen is gone, the first remaining one is selected. With the whole
    // section removed, the list empties and nothing is selected.
    model->externalChange();
    EXPECT_EQ(model->selected(), 0u);
    EXPECT_EQ(model->current()->name, "C");
    vm->outputs().setLed3D(nullptr);
    model->externalChange();
    EXPECT_TRUE(model->screens().empty());
    EXPECT_EQ(model->selected(), std::nullopt);
}

TEST(Led3DEditorModel, DecimalTextsReadAndWriteWithACommaWhateverTheLocale) {
    struct Case {
        std::string text;
        std::optional<double> value;
    };
    // Reads accept a comma or a point as the decimal mark, a Unicode minus, a leading plus,
    // exponents, and spaces or no-break spaces both as thousand groups and around the number. They
    // refuse point grouping before a comma, a leading newline, non-finite or overflowing values,
    // hex, and doubled signs.
    const Case reads[] = {
        {"1,5", 1.5},
        {"1.5", 1.5},
        {"−2", -2},
        {"1 000,25", 1000.25},
        {"1.000,5", std::nullopt},
        {"\t 3 ", 3},
        {"+4", 4},
        {"-.5", -0.5},
        {"2e3", 2000},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"\n1", std::nullopt},
        {"1e", std::nullopt},
        {"inf", std::nullopt},
        {"nan", std::nullopt},
        {"1e999", std::nullopt},
        {"0x10", std::nullopt},
        {"--1", std::nullopt},
        {"+-1", std::nullopt},
        {"1,5,", std::nullopt},
        {"\u00a01,5\u2003", 1.5},
    };
    // Writes round to three decimals, print a comma, show −0.0004 as plain 0, and use no group
    // separators.
    const std::pair<double, std::string> writes[] = {
        {1.5, "1,5"}, {2, "2"}, {-0.0004, "0"}, {12.3456, "12,346"}, {-3.25, "-3,25"}, {0, "0"}, {1e6, "1000000"},
    };
    // The same cases run in the current locale and then under pt_BR, whose own decimal mark is a
    // comma. The results must be the same in both.
    const auto check = [&] {
        for (const auto &c : reads)
            EXPECT_EQ(Led3DEditorModel::number(c.text), c.value) << c.text;
        for (const auto &[value, text] : writes)
            EXPECT_EQ(Led3DEditorModel::decimalText(value), text) << value;
    };
    check();
    // The second pass needs the pt_BR.UTF-8 locale to be installed.
    DORV_NEEDS_TOOL(haveLocale("pt_BR.UTF-8"), "the pt_BR.UTF-8 locale");
    // The current locale name is copied into a string because a later setlocale call may overwrite
    // the text it returns. The locale is restored afterwards so that later tests run in the locale
    // they started with.
    std::string saved = std::setlocale(LC_ALL, nullptr);
    std::setlocale(LC_ALL, "pt_BR.UTF-8");
    check();
    std::setlocale(LC_ALL, saved.c_str());
}
