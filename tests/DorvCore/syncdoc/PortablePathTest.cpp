#include "DorvCore/syncdoc/PortablePath.h"

#include "DorvCore/model/PathUtil.h"

#include <gtest/gtest.h>

#include <string>

using namespace dorv;

namespace {

TEST(PortablePath, FileNameTakesTheLastSeparatorOfEitherForm) {
    struct Case {
        std::string path, name;
    } cases[] = {
        {R"(C:\Shows\Abertura\intro.mov)", "intro.mov"},
        {"/Users/op/Media/intro.mov", "intro.mov"},
        {R"(D:\Media/clips\a.mp4)", "a.mp4"},
        {"intro.mov", "intro.mov"},
        {R"(C:\Media\)", ""},
        {"/Media/", ""},
        {"", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(PortablePath::fileName(c.path), c.name) << c.path;
    // The model's path helper skips a trailing separator; both behaviours are relied upon.
    EXPECT_EQ(PathUtil::fileName(R"(C:\Media\)"), "Media");
}

TEST(PortablePath, SafeNameReplacesTrimsAndGuardsReservedNames) {
    struct Case {
        std::string name;
        int max;
        std::string safe;
    } cases[] = {
        {"Show: 12/05", 40, "Show_ 12_05"},
        {"  Ensaio...  ", 40, "Ensaio"},
        {"...", 40, "Projeto"},
        {"", 40, "Projeto"},
        {"nul", 40, "_nul"},
        {"CON", 40, "_CON"},
        {"con.txt", 40, "con.txt"},
        {"COM5", 40, "COM5"},
        {"Ensaio. .", 40, "Ensaio. "},
        {"a\tb", 40, "a_b"},
        {"a\r\nb", 40, "a_b"}, // one character, one "_"
        {"a\nb\x01", 40, "a_b_"},
        {"a\x7f", 40, "a\x7f"}, // DEL stays
        {R"(<>:"/\|?*)", 40, "_________"},
        {"\u00a0Mídia\u2003", 40, "Mídia"}, // no-break and em spaces are trimmed
        {"Açaí Ünïcödé", 40, "Açaí Ünïcödé"},
        {"x.", 40, "x"},
        {"../../x", 40, ".._.._x"},
        {"a/b", 40, "a_b"},
        {"..", 40, "Projeto"},
        {".hidden", 40, ".hidden"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(PortablePath::safeName(c.name, c.max), c.safe) << c.name;
}

TEST(PortablePath, SafeNameCountsUserPerceivedCharacters) {
    // 50 characters with a blank at position 40: the cut keeps 40 and drops the blank there.
    std::string fifty = std::string(39, 'a') + " " + std::string(10, 'b');
    EXPECT_EQ(PortablePath::safeName(fifty, 40), std::string(39, 'a'));
    EXPECT_EQ(PortablePath::safeName(std::string(50, 'z'), 40), std::string(40, 'z'));

    // "e" with a combining acute, a flag made of two regional indicators and a family joined by ZWJ are
    // one character each, however many code points and bytes they hold.
    std::string accented = "e\u0301";
    std::string flag = "\U0001F1E7\U0001F1F7";
    std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467";
    EXPECT_EQ(PortablePath::safeName(accented + accented + accented, 2), accented + accented);
    EXPECT_EQ(PortablePath::safeName(flag + flag + "x", 2), flag + flag);
    EXPECT_EQ(PortablePath::safeName(family + "ab", 2), family + "a");
    EXPECT_EQ(PortablePath::safeName("Abertura", 8), "Abertura");
}

TEST(PortablePath, SafeNameIsNeverEmptyDotsOrAPath) {
    // A mark attached to a separator does not let the separator through, and a tiny limit never cuts a
    // name down to "." or "..".
    std::string hidden = "\u0600/x"; // a prefix mark joins the "/" into its character
    for (const auto &[name, max] : std::initializer_list<std::pair<std::string, int>>{
             {"../../x", 1}, {"../../x", 2}, {"..x", 2}, {".x", 1}, {"x", 0}, {"/\u0301", 40}, {hidden, 40}}) {
        std::string safe = PortablePath::safeName(name, max);
        EXPECT_FALSE(safe.empty()) << name;
        EXPECT_NE(safe, ".") << name;
        EXPECT_NE(safe, "..") << name;
        EXPECT_EQ(safe.find('/'), std::string::npos) << name;
    }
    EXPECT_EQ(PortablePath::safeName("..x", 2), "__");
    EXPECT_EQ(PortablePath::safeName("x", 0), "x");
}

} // namespace
