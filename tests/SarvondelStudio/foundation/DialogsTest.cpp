/*
 * Tests the file and folder choosers in Dialogs, the InputDialogView prompt and the DialogButtons
 * row. Each chooser test makes a test::ChooserAnswer whose callback gets the QFileDialog that the
 * Dialogs call opens. The callback checks the title, filters or mode, points the chooser at a
 * temporary folder, types a name and then accepts or rejects. The Dialogs call then returns what
 * was chosen, or nothing on cancel. Prompt opens an InputDialogView and records every result it
 * reports, so the tests can see how often, and with what, the callback fires.
 */
#include "SarvondelStudio/foundation/widgets/Dialogs.h"
#include "SarvondelStudio/foundation/widgets/DialogFrame.h"
#include "core/TempDir.h"
#include "studio/DialogAnswer.h"

#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

namespace fs = std::filesystem;
using namespace dorv;

namespace {

// Types `name` into the chooser's name field as the operator would. `selectFile` is not enough: it
// leaves the field alone once the field has focus, which depends on how fast the window came up.
void typeName(QFileDialog *d, const QString &name) {
    // "fileNameEdit" is the object name of the name field in the widget-based QFileDialog; a
    // failed ASSERT_NE here returns only from this helper, not from the test.
    auto *field = d->findChild<QLineEdit *>("fileNameEdit");
    ASSERT_NE(field, nullptr);
    field->setText(name);
}

} // namespace

// Leading and trailing dots are stripped ("..mov.." gives "*.mov") and inner dots are kept
// ("tar.gz"). Case is kept, so "MOV" stays apart from "mov". Empty entries, "*" and entries with a
// space or slash are dropped, and "mp4", ".mp4" and "mp4." collapse to one "*.mp4" in first-seen
// order.
TEST(Dialogs, NamePatternsIgnoreDotsAndSkipUnusableExtensions) {
    EXPECT_EQ(Dialogs::namePatterns({"mp4", ".mp4", "mp4.", "..mov..", "", "*", "a b", "../x", "tar.gz", "MOV"}),
              (QStringList{"*.mp4", "*.mov", "*.tar.gz", "*.MOV"}));
    EXPECT_TRUE(Dialogs::namePatterns({}).isEmpty());
    EXPECT_TRUE(Dialogs::namePatterns({"*", "."}).isEmpty());
}

// The typed name has no extension, so saveFile must add ".dorv"; the inner block destroys the
// first ChooserAnswer before the cancelling one is made.
TEST(Dialogs, SaveFileAddsTheExtensionAndCancelGivesNothing) {
    test::TempDir dir;
    {
        test::ChooserAnswer answer([&](QFileDialog *d) {
            EXPECT_EQ(d->windowTitle(), "Salvar projeto");
            EXPECT_EQ(d->nameFilters(), QStringList{"*.dorv"});
            d->setDirectory(QString::fromStdString(dir.path().string()));
            typeName(d, "Culto domingo");
            static_cast<QDialog *>(d)->accept();
        });
        auto chosen = Dialogs::saveFile("Salvar projeto", "Novo projeto", "dorv");
        ASSERT_TRUE(chosen.has_value());
        EXPECT_EQ(fs::path(*chosen), dir.file("Culto domingo.dorv"));
    }
    test::ChooserAnswer cancel([](QFileDialog *d) { d->reject(); });
    EXPECT_FALSE(Dialogs::saveFile("Salvar projeto", "Novo projeto", "dorv").has_value());
}

// ".mp4" and "mov" become the single filter "*.mp4 *.mov". Two quoted names select both files,
// which come back in typed order. With the flags false, true, a typed subfolder name is returned
// as that folder.
TEST(Dialogs, OpenFilesReturnsTheChosenFilesOrFolders) {
    test::TempDir dir;
    dir.write("a.mp4", "a");
    dir.write("b.mp4", "b");
    fs::create_directory(dir.file("pasta"));
    QString folder = QString::fromStdString(dir.path().string());

    {
        test::ChooserAnswer answer([&](QFileDialog *d) {
            EXPECT_EQ(d->fileMode(), QFileDialog::ExistingFiles);
            EXPECT_EQ(d->nameFilters(), QStringList{"*.mp4 *.mov"});
            d->setDirectory(folder);
            typeName(d, "\"a.mp4\" \"b.mp4\"");
            static_cast<QDialog *>(d)->accept();
        });
        auto files = Dialogs::openFiles("Adicionar mídia", {".mp4", "mov"}, true, false);
        ASSERT_EQ(files.size(), 2u);
        EXPECT_EQ(fs::path(files[0]), dir.file("a.mp4"));
        EXPECT_EQ(fs::path(files[1]), dir.file("b.mp4"));
    }
    {
        test::ChooserAnswer answer([&](QFileDialog *d) {
            d->setDirectory(folder);
            typeName(d, "pasta");
            static_cast<QDialog *>(d)->accept();
        });
        auto folders = Dialogs::openFiles("Adicionar pasta", {}, false, true);
        ASSERT_EQ(folders.size(), 1u);
        EXPECT_EQ(fs::path(folders[0]), dir.file("pasta"));
    }
    test::ChooserAnswer cancel([](QFileDialog *d) { d->reject(); });
    // A cancelled chooser gives an empty vector, not an error.
    EXPECT_TRUE(Dialogs::openFiles("Adicionar mídia", {"mp4"}, true, false).empty());
}

// The chooser must open in the start folder and in Directory mode; typing a subfolder name and
// accepting returns that subfolder's full path.
TEST(Dialogs, ChooseFolderStartsInTheInitialFolder) {
    test::TempDir dir;
    fs::create_directory(dir.file("gravações"));
    QString start = QString::fromStdString(dir.path().string());
    test::ChooserAnswer answer([&](QFileDialog *d) {
        EXPECT_EQ(fs::path(d->directory().absolutePath().toStdString()), dir.path());
        EXPECT_EQ(d->fileMode(), QFileDialog::Directory);
        typeName(d, "gravações");
        static_cast<QDialog *>(d)->accept();
    });
    auto chosen = Dialogs::chooseFolder("Pasta das gravações", start);
    ASSERT_TRUE(chosen.has_value());
    EXPECT_EQ(fs::path(*chosen), dir.file("gravações"));
}

namespace {

// Appends every result the view reports, so a missing or repeated report shows up in results. The
// constructor waits for the view to become active because the focus check depends on it.
struct Prompt {
    std::vector<std::optional<QString>> results;
    std::unique_ptr<InputDialogView> view;
    Prompt(const QString &initial, bool allowEmpty) {
        view = std::make_unique<InputDialogView>("Renomear", "NOME", initial, allowEmpty,
                                                 [this](std::optional<QString> r) { results.push_back(r); });
        view->show();
        view->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(view.get()));
    }
};

} // namespace

// Spaces and tabs are trimmed before reporting. OK and then Return each report "Palco", so the
// view keeps reporting after the first answer. Escape and Cancel each report nullopt, which makes
// four results in all.
TEST(InputDialogView, ReportsTheTrimmedTextOnceByButtonOrReturn) {
    Prompt prompt("Câmera 1", false);
    EXPECT_EQ(prompt.view->field()->text(), "Câmera 1");
    EXPECT_TRUE(prompt.view->field()->hasFocus());
    EXPECT_EQ(prompt.view->width(), 460);

    prompt.view->field()->setText("  Palco\t ");
    QTest::mouseClick(prompt.view->buttons()->okButton(), Qt::LeftButton);
    QTest::keyClick(prompt.view->field(), Qt::Key_Return);
    EXPECT_EQ(prompt.results, (std::vector<std::optional<QString>>{QString("Palco"), QString("Palco")}));

    QTest::keyClick(prompt.view->field(), Qt::Key_Escape);
    QTest::mouseClick(prompt.view->buttons()->cancelButton(), Qt::LeftButton);
    ASSERT_EQ(prompt.results.size(), 4u);
    EXPECT_FALSE(prompt.results[2].has_value());
    EXPECT_FALSE(prompt.results[3].has_value());
}

// With empty not allowed, a blank field reports nothing at all; when empty is allowed, the same
// blank text reports an empty string rather than nullopt.
TEST(InputDialogView, BlankTextIsRefusedUnlessEmptyIsAllowed) {
    Prompt strict("", false);
    strict.view->field()->setText(" \t ");
    QTest::keyClick(strict.view->field(), Qt::Key_Return);
    EXPECT_TRUE(strict.results.empty());

    Prompt lenient("", true);
    lenient.view->field()->setText("   ");
    QTest::keyClick(lenient.view->field(), Qt::Key_Return);
    ASSERT_EQ(lenient.results.size(), 1u);
    EXPECT_EQ(lenient.results[0], QString(""));
    EXPECT_EQ(trimBlanks(" a\nb \t"), "a\nb"); // line breaks are not blanks
}

// The error label stays hidden until setError is called and then starts at the left edge. OK sits
// flush with the right edge, and Cancel sits entirely to its left; each button keeps a minimum
// width of 100 and 90.
TEST(DialogButtons, ErrorShowsOnlyWhenSetAndButtonsStayRight) {
    DialogButtons buttons(
        "", "Cancelar", "Salvar", 120, [] {}, [] {});
    buttons.resize(500, 40);
    buttons.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&buttons));
    EXPECT_FALSE(buttons.errorLabel()->isVisible());
    EXPECT_GE(buttons.okButton()->width(), 100);
    EXPECT_GE(buttons.cancelButton()->width(), 90);
    EXPECT_EQ(buttons.okButton()->geometry().right(), buttons.width() - 1);
    EXPECT_LT(buttons.cancelButton()->geometry().right(), buttons.okButton()->geometry().left());

    buttons.setError("O nome já existe.");
    EXPECT_TRUE(buttons.errorLabel()->isVisible());
    EXPECT_EQ(buttons.errorLabel()->geometry().left(), 0);
}
