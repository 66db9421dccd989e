/*
 * Exercises the clip editing dialog over a media item view model and a fake list of actions. Each
 * test builds a fresh item from clip(), types into the dialog's fields or clicks its buttons, and
 * then reads the result from the dialog itself (error(), the trim line, the field texts) or from
 * the item's model after save(). save() returns whether the fields were accepted. Only on success
 * does it call the done callback and write the model, so a refused save leaves the item as it was.
 * The trim-only flag leaves out the fade, loop and on-end fields, so those values survive a save.
 */
#include "SarvondelStudio/medialist/views/ClipDialog.h"

#include "../foundation/TestDataHome.h"
#include "DorvCore/model/MediaItem.h"
#include "FakeListActions.h"
#include "SarvondelStudio/foundation/widgets/DialogFrame.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace dorv {
namespace {

// Builds a file item with a given duration in seconds, 90 by default, wrapped in its view model;
// the trim line measures what plays against this length.
std::shared_ptr<MediaItemViewModel> clip(double duration = 90) {
    auto item = MediaItem::fromFile("/show/abertura.mp4");
    item->duration = duration;
    return std::make_shared<MediaItemViewModel>(item);
}

TEST(ClipDialogTest, SaveReadsTheFieldsOrRefusesWithTheLineOfTheFault) {
    // One row per input set. An empty error means save() must succeed and the model must then hold
    // inPoint, outPoint and fadeInMs. Fields left out of a row's initializer take the defaults
    // given here.
    struct Case {
        const char *label;
        QString in, out, fadeIn = "0", fadeOut = "0";
        bool trimOnly = false;
        QString error = {};
        double inPoint = 0, outPoint = 0;
        std::int64_t fadeInMs = 0;
    };
    // Worked readings: "1:05.5" is 1 × 60 + 5.5 = 65.5 s, and a comma counts as the decimal point,
    // so "0:30,25" is 30.25. An empty OUT stores 0, and OUT "2:00" stores 120 even though the clip
    // is only 90 s long. Fades must be whole milliseconds, so "500 " passes and "5.0" is refused.
    const Case cases[] = {
        {"minutes and a fraction, OUT empty", "1:05.5", "", "0", "0", false, {}, 65.5, 0},
        {"decimal comma", "0:30,25", "", "0", "0", false, {}, 30.25, 0},
        {"OUT before IN", "10", "00:05", "0", "0", false, QString::fromUtf8("OUT precisa ser maior que IN.")},
        {"seconds of 75", "1:75", "", "0", "0", false, QString::fromUtf8("IN/OUT inválidos.")},
        {"negative IN", "-5", "", "0", "0", false, QString::fromUtf8("IN/OUT inválidos.")},
        {"not a number", "nan", "", "0", "0", false, QString::fromUtf8("IN/OUT inválidos.")},
        {"infinite OUT", "0", "inf", "0", "0", false, QString::fromUtf8("IN/OUT inválidos.")},
        {"OUT past the end is kept", "0", "2:00", "0", "0", false, {}, 0, 120},
        {"fade with a trailing blank", "0", "", "500 ", "0", false, {}, 0, 0, 500},
        {"fade 5.0", "0", "", "5.0", "0", false, QString::fromUtf8("Fades em milissegundos (0 ou mais).")},
        {"empty fade in trim-only", "3", "", "", "", true, {}, 3, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        test::FakeListActions actions;
        auto vm = clip();
        // Pins the fade to the value the rows expect when the fade field is not read, so the
        // trim-only row shows that it was left alone.
        vm->model->fadeInMs = 0;
        std::optional<bool> done;
        // The optional tells a callback that never ran (nullopt) apart from one that ran with
        // false; only a successful save may set it.
        ClipDialog dialog(vm, actions, c.trimOnly, [&](bool saved) { done = saved; });
        dialog.inField()->setText(c.in);
        dialog.outField()->setText(c.out);
        // In trim-only mode the fade fields are not created and their accessors return null, so
        // they are filled only for full dialogs.
        if (!c.trimOnly) {
            dialog.fadeInField()->setText(c.fadeIn);
            dialog.fadeOutField()->setText(c.fadeOut);
        }
        bool saved = dialog.save();
        EXPECT_EQ(saved, c.error.isEmpty());
        EXPECT_EQ(dialog.error(), c.error);
        if (saved) {
            EXPECT_EQ(done, std::optional<bool>(true));
            EXPECT_DOUBLE_EQ(vm->model->inPoint, c.inPoint);
            EXPECT_DOUBLE_EQ(vm->model->outPoint, c.outPoint);
            EXPECT_EQ(vm->model->fadeInMs, c.fadeInMs);
        } else {
            // A refused save must neither report back nor write the model, so inPoint keeps the
            // fresh item's 0.
            EXPECT_EQ(done, std::nullopt);
            EXPECT_EQ(vm->model->inPoint, 0);
        }
    }
}

TEST(ClipDialogTest, TrimLineCountsWhatPlays) {
    test::FakeListActions actions;
    auto vm = clip(90);
    // One dialog serves every row below: setting a field's text is enough to refresh the trim
    // line, with no save.
    ClipDialog dialog(vm, actions, false, nullptr);
    struct Case {
        QString in, out, line;
    };
    // The line shows the file length and the part that plays, from IN to OUT or to the end. For
    // example, 90 − 65.5 = 24.5 s shows as 00:24, and 40 − 10 gives 00:30. An OUT of 5:00 is
    // capped at the 90 s file, and an IN of 95, past the end, plays 00:00. A time that cannot be
    // read replaces the line with the format hint.
    for (const Case &c : {Case{"1:05.5", "", QString::fromUtf8("Arquivo: 01:30 · Toca: 00:24")},
                          Case{"10", "40", QString::fromUtf8("Arquivo: 01:30 · Toca: 00:30")},
                          Case{"0", "5:00", QString::fromUtf8("Arquivo: 01:30 · Toca: 01:30")},
                          Case{"95", "", QString::fromUtf8("Arquivo: 01:30 · Toca: 00:00")},
                          Case{"1:75", "", QString::fromUtf8("Formato inválido (use mm:ss ou mm:ss.fff)")}}) {
        dialog.inField()->setText(c.in);
        dialog.outField()->setText(c.out);
        EXPECT_EQ(dialog.trimInfoLabel()->text(), c.line) << c.in.toStdString();
    }
    // Live inputs have no duration: no line.
    auto camera = std::make_shared<MediaItemViewModel>(MediaItem::fromCapture("fmt://v4l2?device=/dev/video0", "Cam"));
    ClipDialog live(camera, actions, false, nullptr);
    EXPECT_TRUE(live.trimInfoLabel()->text().isEmpty());
}

TEST(ClipDialogTest, LoadsAndSavesTheOnEndSettingsAndTheNameAndPosition) {
    test::FakeListActions actions;
    auto vm = clip();
    auto other = std::make_shared<MediaItemViewModel>(MediaItem::fromSolidColor("#000000", "Preto"));
    auto removedId = Uuid::random();
    // The fake's list feeds the next-input box, which offers every other item but never the one
    // being edited.
    actions.list = {vm, other};
    vm->model->nextId = removedId; // no longer in the project
    vm->model->inPoint = 83.25;
    // Loading formats IN as mm:ss.fff, so 83.25 s becomes 01:23.250. A nextId that matches no
    // listed item selects index 0.
    ClipDialog dialog(vm, actions, false, nullptr);
    EXPECT_EQ(dialog.inField()->text(), "01:23.250");
    EXPECT_EQ(dialog.nextBox()->currentIndex(), 0);
    EXPECT_EQ(dialog.nextBox()->count(), 2); // none and the other input, never itself
    EXPECT_EQ(dialog.nextBox()->itemText(1), "Preto");

    // The deck position first, then the grid's (counted from IN), else 0.
    actions.deckPosition = 83250;
    static_cast<QPushButton *>(dialog.useOutPositionButton())->click();
    EXPECT_EQ(dialog.outField()->text(), "01:23.250");
    actions.deckPosition.reset();
    actions.gridPosition = 1000;
    static_cast<QPushButton *>(dialog.useOutPositionButton())->click();
    // The grid's 1000 ms is added to IN, which is still 83.25 s, giving 84.25 s.
    EXPECT_EQ(dialog.outField()->text(), "01:24.250");
    actions.gridPosition.reset();
    static_cast<QPushButton *>(dialog.useInPositionButton())->click();
    // With neither position set, IN becomes 0.
    EXPECT_EQ(dialog.inField()->text(), "00:00.000");

    // A blank name is not stored, so after save the name stays the file's base name.
    dialog.nameField()->setText("   ");
    dialog.outField()->clear();
    dialog.nextBox()->setCurrentIndex(1);
    dialog.nextKindBox()->setCurrentIndex(1);
    dialog.loopBox()->setChecked(true);
    // The after-seconds field stores whole seconds. Text that is not a number, or that is
    // negative, stores 0, and blanks around a number are ignored. Each pass saves again over the
    // same item.
    for (auto [text, stored] :
         {std::pair{QString("abc"), 0}, std::pair{QString("-3"), 0}, std::pair{QString(" 12 "), 12}}) {
        dialog.afterField()->setText(text);
        ASSERT_TRUE(dialog.save());
        EXPECT_EQ(vm->model->nextAfterSeconds, stored) << text.toStdString();
    }
    EXPECT_EQ(vm->model->name, "abertura");
    EXPECT_EQ(vm->model->nextId, other->id());
    // Index 1 of the next-kind box maps to the fade transition.
    EXPECT_EQ(vm->model->nextTransition, TransitionKind::fade);
    EXPECT_TRUE(vm->model->loop);

    // Trim-only: fades, loop and on-end settings stay as they were.
    vm->model->fadeOutMs = 700;
    ClipDialog trim(vm, actions, true, nullptr);
    EXPECT_EQ(trim.fadeInField(), nullptr);
    // On save the name is stripped of its outer blanks.
    trim.nameField()->setText("  Abertura nova ");
    trim.inField()->setText("2");
    ASSERT_TRUE(trim.save());
    EXPECT_EQ(vm->model->name, "Abertura nova");
    // The 700 ms fade out and the next input chosen above both survive a trim-only save.
    EXPECT_EQ(vm->model->fadeOutMs, 700);
    EXPECT_EQ(vm->model->nextId, other->id());
}

TEST(ClipDialogTest, ACaptureInputCanOnlySetWhatComesNext) {
    test::FakeListActions actions;
    auto camera = std::make_shared<MediaItemViewModel>(MediaItem::fromCapture("fmt://v4l2?device=/dev/video0", "Cam"));
    ClipDialog dialog(camera, actions, false, nullptr);
    // isEnabledTo(&dialog) checks enablement up to the dialog, so it works with a dialog that is
    // never shown. For a capture, IN, fade and loop are off, while what comes next stays on.
    EXPECT_FALSE(dialog.inField()->isEnabledTo(&dialog));
    EXPECT_FALSE(dialog.fadeInField()->isEnabledTo(&dialog));
    EXPECT_FALSE(dialog.loopBox()->isEnabledTo(&dialog));
    EXPECT_TRUE(dialog.nextBox()->isEnabledTo(&dialog));
    EXPECT_TRUE(dialog.afterField()->isEnabledTo(&dialog));
}

} // namespace
} // namespace dorv
