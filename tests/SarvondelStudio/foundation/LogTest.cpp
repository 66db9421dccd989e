/*
 * Tests Log, which appends stamped lines to named files in the data folder's "logs" directory.
 * Log::write queues a line, Log::flush returns once queued lines are on disk, and Log::writeNow
 * writes its line after everything queued before it. Each test reads its file back and splits
 * every line into a millisecond stamp and the text with one regex. The tests share the logs
 * folder, so each uses its own file name, and the expected line counts assume no other test writes
 * that name.
 */
#include "SarvondelStudio/foundation/Log.h"
#include "SarvondelStudio/foundation/AppPaths.h"
#include "TestDataHome.h"
#include "core/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace dorv;

namespace {

fs::path logPath(const std::string &name) {
    return fs::path(AppPaths::dataDir()) / "logs" / name;
}

// Splits the file at '\n'; getline drops the separator, so a final newline gives no empty last
// entry.
std::vector<std::string> lines(const std::string &name) {
    std::istringstream in(test::readFile(logPath(name)));
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

// Group 1 is the date and time to the millisecond, group 2 everything after the single space.
const std::regex stamped(R"(^(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3}) (.*)$)");

// A line that does not match records a failure and gives an empty string, so the test carries on
// instead of crashing.
std::string stampOf(const std::string &line) {
    std::smatch match;
    EXPECT_TRUE(std::regex_match(line, match, stamped)) << line;
    return match.size() > 1 ? match[1].str() : std::string();
}

std::string textOf(const std::string &line) {
    std::smatch match;
    EXPECT_TRUE(std::regex_match(line, match, stamped)) << line;
    return match.size() > 2 ? match[2].str() : std::string();
}

} // namespace

TEST(Log, FirstLineCreatesTheFolderAndTheFileWithExactlyThatLine) {
    std::error_code ignored;
    // Starts with no logs folder, so the first write has to create it; the error_code keeps an
    // already missing folder from throwing.
    fs::remove_all(fs::path(AppPaths::dataDir()) / "logs", ignored);

    Log::write("first.log", "olá, mundo");
    Log::flush();

    std::string content = test::readFile(logPath("first.log"));
    // The whole file must match, so there is no header and no second line.
    EXPECT_TRUE(std::regex_match(content, std::regex(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3} olá, mundo\n)")))
        << content;
}

TEST(Log, LinesKeepCallOrderAndTheTimeOfTheirCall) {
    // Stamps read just before and after each call bracket that line's stamp, which shows the stamp
    // is taken at the call, not when the queued line is written.
    std::string before = Log::timestamp();
    Log::write("order.log", "A");
    std::string afterFirst = Log::timestamp();
    // The pause keeps the second line's window clearly after the first one's.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    std::string beforeSecond = Log::timestamp();
    Log::write("order.log", "B");
    Log::flush();

    auto got = lines("order.log");
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(textOf(got[0]), "A");
    EXPECT_EQ(textOf(got[1]), "B");
    // The text form sorts like the time it names.
    EXPECT_LE(before, stampOf(got[0]));
    EXPECT_LE(stampOf(got[0]), afterFirst);
    EXPECT_LE(beforeSecond, stampOf(got[1]));
}

TEST(Log, WriteNowLandsAfterEveryEarlierWrite) {
    for (int i = 0; i < 300; ++i)
        Log::write("now.log", "queued " + std::to_string(i));
    // No flush follows, so writeNow has to return only after all 300 queued lines and its own are
    // in the file.
    Log::writeNow("now.log", "final");

    auto got = lines("now.log");
    ASSERT_EQ(got.size(), 301u);
    for (int i = 0; i < 300; ++i)
        EXPECT_EQ(textOf(got[i]), "queued " + std::to_string(i));
    EXPECT_EQ(textOf(got[300]), "final");
}

TEST(Log, MakesTheFolderAgainAfterItWasDeleted) {
    Log::write("again.log", "one");
    Log::flush();
    // The folder, and the first line with it, is gone; the next write must make both again,
    // leaving only "two".
    fs::remove_all(fs::path(AppPaths::dataDir()) / "logs");

    Log::write("again.log", "two");
    Log::flush();

    auto got = lines("again.log");
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(textOf(got[0]), "two");
}

TEST(Log, LinesFromManyThreadsAreWholeAndInOrderPerThread) {
    const int threads = 4, each = 250;
    std::vector<std::thread> writers;
    for (int t = 0; t < threads; ++t)
        writers.emplace_back([t] {
            for (int i = 0; i < each; ++i)
                Log::write("threads.log", "t" + std::to_string(t) + " " + std::to_string(i));
        });
    for (auto &w : writers)
        w.join();
    Log::flush();

    auto got = lines("threads.log");
    ASSERT_EQ(got.size(), size_t(threads * each));
    std::vector<int> next(threads, 0);
    for (const auto &line : got) {
        std::string text = textOf(line);
        // The thread's number is the single character after "t", which holds while there are fewer
        // than ten threads.
        int t = text[1] - '0';
        // Each thread's lines must come in its own order, while lines of different threads may
        // interleave.
        ASSERT_EQ(text, "t" + std::to_string(t) + " " + std::to_string(next[t]));
        ++next[t];
    }
}

TEST(Log, ATextWithControlCharactersStaysOneLine) {
    struct Case {
        std::string text;
        std::string written;
    };
    const Case cases[] = {
        {"plain text", "plain text"},
        {"nome\n2024-01-01 00:00:00.000 forjada", "nome\\n2024-01-01 00:00:00.000 forjada"},
        {"cr\rtab\tend", "cr\\rtab\\tend"},
        {std::string("nul\0bell\x07 del\x7f", 14), "nul\\x00bell\\x07 del\\x7F"},
        {"esc\x1b[31m", "esc\\x1B[31m"},
        {"next\xC2\x85line", "next\\u0085line"},
        {"sep\xE2\x80\xA8para\xE2\x80\xA9", "sep\\u2028para\\u2029"},
        {"ação – ok ✓", "ação – ok ✓"},
        {"C:\\pasta\\arquivo", "C:\\pasta\\arquivo"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Log::escape(c.text), c.written);

    // Both write paths apply the same escaping as Log::escape.
    Log::write("escape.log", cases[1].text);
    Log::writeNow("escape.log", "a\r\nb");
    auto got = lines("escape.log");
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(textOf(got[0]), cases[1].written);
    EXPECT_EQ(textOf(got[1]), "a\\r\\nb");
}

TEST(Log, RefusesFileNamesThatLeaveTheLogsFolder) {
    // A name with ".." or a slash creates nothing, neither beside the logs folder nor in a
    // subfolder.
    Log::write("../escaped.log", "x");
    Log::write("sub/dir.log", "x");
    Log::writeNow("..", "x");
    EXPECT_FALSE(fs::exists(fs::path(AppPaths::dataDir()) / "escaped.log"));
    EXPECT_FALSE(fs::exists(fs::path(AppPaths::dataDir()) / "logs" / "sub"));
}
