/*
 * Tests StartupView, the sheet offered at start, and NewProjectView. The static helpers `recents`
 * and `describe` are checked on their own. The view's header, last-project card, recent list and
 * open button are checked against what is listed. Keys, the open button and the mode cards report
 * a StartupChoice through the callback given at construction. Each test makes real files in a
 * TempDir with `touch`, because `recents` drops stored paths whose file does not exist.
 */
#include "SarvondelStudio/app/StartupView.h"
#include "SarvondelStudio/foundation/widgets/DVButton.h"
#include "core/TempDir.h"

#include <QDateTime>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace dorv;

namespace {

// Creates or truncates the file and writes "{}" into it, so existence checks find it. Returns the
// path in the QString form that StartupView compares against.
QString touch(const std::filesystem::path &path) {
    std::ofstream(path) << "{}";
    return QString::fromStdString(path.string());
}

TEST(StartupView, RecentsHideMissingBlankDuplicateAndLastEntries) {
    test::TempDir dir;
    QString show = touch(dir.path() / "Show.dorv");
    QString other = touch(dir.path() / "Other.dorv");
    QString spaced = touch(dir.path() / " Spaced.dorv");
    QString missing = QString::fromStdString((dir.path() / "Gone.dorv").string());
    // The stored list holds a blank entry and a path to a file never made. It also holds Show's
    // path upper-cased except its extension, which names no file on a case-sensitive file system.
    // Other appears as stored and fully upper-cased, and Show appears again as made.
    std::vector<QString> stored{"  ", missing, show.toUpper().replace(".DORV", ".dorv"), other, other.toUpper(),
                                show, spaced};
    // Tracing `stored` with Other as the last project: "  " is dropped as blank, Gone as missing,
    // and the capitalised Show as missing. Other and OTHER are both dropped as the last project.
    // That leaves Show and " Spaced".
    auto entries = StartupView::recents(other, stored);
    // The last project (Other) is left out even spelt in capitals; Show is listed once, as stored first.
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].path, show) << "a capitalised path names no file on this file system";
    EXPECT_EQ(entries[0].name, "Show");
    EXPECT_EQ(entries[1].path, spaced) << "surrounding blanks are kept when such a file exists";
}

TEST(StartupView, DescribeGivesTheModificationTimeAndThePath) {
    test::TempDir dir;
    QString path = touch(dir.path() / "Show.dorv");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    QDateTime when(QDate(2026, 3, 7), QTime(9, 5));
    ASSERT_TRUE(file.setFileTime(when, QFileDevice::FileModificationTime));
    file.close();
    // The modification time is set in local time and read back in the same zone, formatted
    // dd/MM/yyyy HH:mm, then " · " and the path.
    EXPECT_EQ(StartupView::describe(path), "07/03/2026 09:05 · " + path);
    // For a path with no file there is no time to give, so only the path comes back.
    EXPECT_EQ(StartupView::describe(path + ".none"), path + ".none");
}

TEST(StartupView, HeaderFollowsWhatIsListed) {
    test::TempDir dir;
    QString last = touch(dir.path() / "Last.dorv");
    QString other = touch(dir.path() / "Other.dorv");
    // One view per case: the header text expected and whether the last-project card shows. The
    // list and the open button show only in the "OUTROS RECENTES" case, when something besides the
    // last project is listed.
    struct Case {
        std::optional<QString> last;
        std::vector<QString> recents;
        QString header;
        bool card;
    } cases[] = {
        {std::nullopt, {}, "NENHUM PROJETO RECENTE", false},
        {last, {last}, "SEM OUTROS RECENTES", true},
        {last, {last, other}, "OUTROS RECENTES", true},
    };
    for (const auto &c : cases) {
        // isVisibleTo is checked without showing the view, so it reflects what the view set hidden
        // when it was built.
        StartupView view(c.last, c.recents, [](const StartupChoice &) {});
        EXPECT_EQ(view.recentHeader()->text(), c.header);
        EXPECT_EQ(view.lastCard()->isVisibleTo(&view), c.card);
        EXPECT_EQ(view.recentList()->isVisibleTo(&view), c.header == "OUTROS RECENTES");
        EXPECT_EQ(view.openSelectedButton()->isVisibleTo(&view), c.header == "OUTROS RECENTES");
        EXPECT_EQ(view.modeCards()->cards().size(), 2u);
    }
}

// Expected order of reports: Return opens the last project from its card. Escape asks for a new
// project in Dorv mode. The open button opens the selected recent. The second mode card asks for
// Glimora.
TEST(StartupView, KeysAndButtonsReportTheirChoice) {
    test::TempDir dir;
    QString last = touch(dir.path() / "Last.dorv");
    QString other = touch(dir.path() / "Other.dorv");
    std::vector<StartupChoice> choices;
    StartupView view(last, {other}, [&](const StartupChoice &c) { choices.push_back(c); });
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    QTest::keyClick(&view, Qt::Key_Return);
    QTest::keyClick(&view, Qt::Key_Escape);
    EXPECT_FALSE(view.openSelectedButton()->isEnabled()) << "nothing selected yet";
    // Row 0 is Other, the only recent once the last project is left out; selecting it enables the
    // open button.
    view.recentList()->setCurrentRow(0);
    EXPECT_TRUE(view.openSelectedButton()->isEnabled());
    view.openSelectedButton()->click();
    view.modeCards()->cards()[1]->click();
    ASSERT_EQ(choices.size(), 4u);
    EXPECT_EQ(choices[0], StartupChoice::open(last));
    EXPECT_EQ(choices[1], StartupChoice::newIn("Dorv"));
    EXPECT_EQ(choices[2], StartupChoice::open(other));
    EXPECT_EQ(choices[3], StartupChoice::newIn("Glimora"));

    // Without the card, Return does nothing.
    choices.clear();
    // With no last project and no recents there is no card, so nothing answers Return.
    StartupView bare(std::nullopt, {}, [&](const StartupChoice &c) { choices.push_back(c); });
    bare.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&bare));
    QTest::keyClick(&bare, Qt::Key_Return);
    EXPECT_TRUE(choices.empty());
}

// Escape reports nullopt, a cancel, and the first mode card reports its mode name.
TEST(StartupView, NewProjectDialogCancelsOnEscape) {
    std::vector<std::optional<QString>> results;
    NewProjectView view([&](std::optional<QString> mode) { results.push_back(mode); });
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    QTest::keyClick(&view, Qt::Key_Escape);
    view.modeCards()->cards()[0]->click();
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0], std::nullopt);
    EXPECT_EQ(results[1], std::optional<QString>("Dorv"));
}

} // namespace
