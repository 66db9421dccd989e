/*
 * Drives PixelField and CommitTextField through real focus and key events in a shown window,
 * checking when text is handed to the commit callback and what the field shows afterwards. Owner
 * supplies value and commit closures over its own stored number, counting every hand-over and
 * every actual change. Window places the field beside a second line edit that takes focus first,
 * so moving focus back to it is the focus-loss commit path. typeInto replaces the field's text as
 * an operator would, and outlined reads the invalid outline off a rendered image of the widget.
 */
#include "SarvondelStudio/advancedoutput/views/PixelField.h"

#include "DorvCore/util/MathField.h"

#include <QApplication>
#include <QImage>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include "tests/SarvondelStudio/app/WaitFor.h"

using namespace dorv;

namespace {

// An owner that stores one number the way the editor does: arithmetic through MathField, a value
// that does not read is refused and changes nothing.
struct Owner {
    // Starts at 960 so each fresh field is expected to show "960" before anything is typed.
    std::optional<std::int64_t> stored = 960;
    // Counts every call of the commit closure, including refused text, so it shows whether a
    // hand-over happened at all.
    int commits = 0;
    // Counts only calls that changed stored, so handing over the value already stored leaves it
    // untouched.
    int writes = 0;
    PixelField::Value value() {
        // Captures this, so the Owner must outlive the field; each test declares the Owner before
        // the Window, whose widget owns the field through the layout and is destroyed first.
        return [this] { return stored; };
    }
    PixelField::Commit commit() {
        return [this](const QString &text) {
            ++commits;
            // A false return leaves stored untouched; the cases expect this for "abc", "inf" and
            // "99999999999", while "960*2" evaluates to 1920.
            auto v = MathField::tryEval(text.toStdString());
            if (!v)
                return false;
            if (stored != *v)
                ++writes;
            stored = *v;
            return true;
        };
    }
};

struct Window {
    QWidget window;
    QLineEdit *other = new QLineEdit;
    // Uses EXPECT rather than ASSERT because a constructor cannot return early from a failed
    // check.
    explicit Window(QWidget *field) {
        auto *layout = new QVBoxLayout(&window);
        layout->addWidget(field);
        layout->addWidget(other);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        window.activateWindow();
        EXPECT_TRUE(test::waitFor([&] { return window.isActiveWindow(); }));
        // Focus starts on the other edit so the first typeInto gives the field focus freshly and
        // later focus moves away from it are real focus losses.
        other->setFocus();
        EXPECT_TRUE(test::waitFor([&] { return other->hasFocus(); }));
    }
};

// Selecting all before typing makes the keys replace the shown value; without it "960" followed by
// "960*2" would read "960960*2".
void typeInto(QLineEdit *field, const QString &text) {
    field->setFocus();
    EXPECT_TRUE(test::waitFor([&] { return field->hasFocus(); }));
    field->selectAll();
    QTest::keyClicks(field, text);
}

// Samples the pixel one row below the top edge at mid-width; a strong red with little green counts
// as the invalid outline, and anything else as none.
bool outlined(QWidget *w) {
    QImage image = w->grab().toImage();
    QColor corner = image.pixelColor(image.width() / 2, 1);
    return corner.red() > 200 && corner.green() < 120;
}

TEST(PixelField, ReturnAndFocusLossCommitArithmeticAndShowTheStoredValue) {
    struct Case {
        QString typed;
        bool byReturn;
        std::optional<int> stored;
        QString shown;
        bool invalid;
    } cases[] = {
        {"960*2", true, 1920, "1920", false},
        {"1920/2", false, 960, "960", false},
        {"abc", true, 960, "abc", true},
        {"inf", false, 960, "inf", true},
        {"99999999999", true, 960, "99999999999", true},
    };
    for (const auto &c : cases) {
        Owner owner;
        // The third argument is passed as it stands in every test of this file.
        auto *field = new PixelField(owner.value(), owner.commit(), 58);
        Window w(field);
        owner.commits = 0; // the focus passing through the field at show time is not under test here
        EXPECT_EQ(field->text(), "960");
        typeInto(field, c.typed);
        // Keys alone must not reach the owner; only Return or focus loss should count as a
        // hand-over.
        EXPECT_EQ(owner.commits, 0) << "typing alone hands nothing over";
        if (c.byReturn)
            QTest::keyClick(field, Qt::Key_Return);
        else
            w.other->setFocus();
        // Focus changes are delivered through the event loop, so the commit is awaited rather than
        // checked at once.
        EXPECT_TRUE(test::waitFor([&] { return owner.commits > 0; })) << c.typed.toStdString();
        EXPECT_EQ(owner.stored, c.stored) << c.typed.toStdString();
        // On success the field shows the stored value ("960*2" becomes "1920"); on refusal the
        // typed text stays so it can be corrected.
        EXPECT_EQ(field->text(), c.shown);
        EXPECT_EQ(field->invalid(), c.invalid);
        EXPECT_EQ(outlined(field), c.invalid) << c.typed.toStdString();
    }
}

TEST(PixelField, AFocusedFieldKeepsTheOperatorsTextWhenValuesChangeElsewhere) {
    Owner owner;
    auto *field = new PixelField(owner.value(), owner.commit(), 58);
    Window w(field);
    typeInto(field, "12");
    owner.stored = 500; // a drag on the stage
    // The field still has focus here, so the refresh must leave the operator's "12" in place.
    field->refreshFromOwner();
    EXPECT_EQ(field->text(), "12");
    w.other->setFocus();
    ASSERT_TRUE(test::waitFor([&] { return !field->hasFocus(); }));
    // Focus loss hands "12" over, replacing the 500 written while the field was being edited.
    EXPECT_EQ(owner.stored, 12);
    owner.stored = 700;
    // Without focus the refresh takes the owner's value again.
    field->refreshFromOwner();
    EXPECT_EQ(field->text(), "700");
    owner.stored.reset();
    field->refreshFromOwner();
    EXPECT_EQ(field->text(), "") << "no value shows as empty, not 0";

    // A refused text is cleared of its outline by the next refresh while not focused.
    owner.stored = 5;
    typeInto(field, "x");
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_TRUE(field->invalid());
    w.other->setFocus();
    ASSERT_TRUE(test::waitFor([&] { return !field->hasFocus(); }));
    // The refresh runs after focus has left, which is when the refused "x" is replaced by the
    // stored 5.
    field->refreshFromOwner();
    EXPECT_FALSE(field->invalid());
    EXPECT_EQ(field->text(), "5");

    // Clicking in and out without typing hands the unchanged text over; nothing is written.
    int writes = owner.writes;
    field->setFocus();
    ASSERT_TRUE(test::waitFor([&] { return field->hasFocus(); }));
    w.other->setFocus();
    ASSERT_TRUE(test::waitFor([&] { return !field->hasFocus(); }));
    EXPECT_EQ(owner.writes, writes);
}

TEST(CommitTextField, HandsTheTextOverOnReturnAndFocusLossAndKeepsTypingOverRevisions) {
    std::vector<QString> commits;
    auto *field = new CommitTextField("Fatia 2", [&](const QString &t) { commits.push_back(t); });
    Window w(field);
    // Discards any hand-over caused by focus moving at show time, as the PixelField test does with
    // its counter.
    commits.clear();
    field->showValue("Telão");
    EXPECT_EQ(field->text(), "Telão");
    EXPECT_EQ(field->placeholderText(), "Fatia 2");
    typeInto(field, "Lateral");
    // The field is focused and holds typed text, so a revision from elsewhere must not replace
    // "Lateral".
    field->showValue("Outro");
    EXPECT_EQ(field->text(), "Lateral");
    QTest::keyClick(field, Qt::Key_Return);
    field->clear();
    w.other->setFocus();
    ASSERT_TRUE(test::waitFor([&] { return commits.size() == 2; }));
    EXPECT_EQ(commits, (std::vector<QString>{"Lateral", ""})) << "an emptied field hands the empty text over";
}

} // namespace
