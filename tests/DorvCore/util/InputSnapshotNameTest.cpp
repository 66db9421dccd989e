/*
 * Checks that InputSnapshotName::name builds a PNG file name from an input's name and an optional
 * position, and that unique finds the first free path through an existence callback. name replaces
 * characters file systems reject with '-', trims blanks and dots, and uses "Imagem" when nothing
 * is left. It then cuts the result to eighty UTF-16 units.
 */
#include "DorvCore/util/InputSnapshotName.h"

#include <gtest/gtest.h>

#include <limits>
#include <set>
#include <string>

using namespace dorv;

TEST(InputSnapshotName, NamesFromInputAndPosition) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        std::string input;
        std::optional<double> position;
        std::string name;
    };
    // Position 3725.9 s is 1 h 2 min 5.9 s, written 01.02.05, so the fraction is dropped and zero
    // still shows. A negative, NaN or infinite position adds no time, and 360000 s shows 100 hours
    // without wrapping.
    const Case cases[] = {
        {"Câmera 1", 3725.9, "Câmera 1 - 01.02.05.png"},
        {"Câmera 1", 0, "Câmera 1 - 00.00.00.png"},
        {"Cam: 1/2", std::nullopt, "Cam- 1-2.png"},
        {"...Palco...", -1, "Palco.png"},
        {"...Palco...", nan, "Palco.png"},
        {"Palco", std::numeric_limits<double>::infinity(), "Palco.png"},
        {" . . ", std::nullopt, "Imagem.png"},
        {"", 5, "Imagem - 00.00.05.png"},
        {"a\tb", std::nullopt, "a-b.png"},
        {"a\\b*c?d\"e<f>g|h\ni", std::nullopt, "a-b-c-d-e-f-g-h-i.png"},
        {"Palco", 360000, "Palco - 100.00.00.png"},
        {"ok\xff", std::nullopt, "ok\xEF\xBF\xBD.png"}, // invalid UTF-8 becomes U+FFFD
    };
    for (const Case &c : cases)
        EXPECT_EQ(InputSnapshotName::name(c.input, c.position), c.name) << c.input;
}

TEST(InputSnapshotName, KeepsEightyUtf16Units) {
    const std::string hundred(100, 'a');
    EXPECT_EQ(InputSnapshotName::name(hundred, std::nullopt), std::string(80, 'a') + ".png");

    // 79 letters and an emoji (two UTF-16 units, the 80th and 81st): the cut half becomes U+FFFD.
    const std::string emoji = "\xF0\x9F\x8E\xA5";
    EXPECT_EQ(InputSnapshotName::name(std::string(79, 'b') + emoji + "zz", std::nullopt),
              std::string(79, 'b') + "\xEF\xBF\xBD" + ".png");
    // Accented letters are one unit each even though they take two bytes.
    std::string accents;
    for (int i = 0; i < 85; ++i)
        accents += "é";
    std::string eighty;
    for (int i = 0; i < 80; ++i)
        eighty += "é";
    EXPECT_EQ(InputSnapshotName::name(accents, std::nullopt), eighty + ".png");
    // Trimming again after the cut: the 80 units end in blanks and stops.
    EXPECT_EQ(InputSnapshotName::name(std::string(76, 'c') + " .. xyz", std::nullopt), std::string(76, 'c') + ".png");
}

TEST(InputSnapshotName, UniqueAsksForEachCandidateInOrder) {
    std::set<std::string> taken = {"/shots/Imagem.png", "/shots/Imagem (2).png", "/shots/LEIAME", "/shots/.oculto"};
    std::vector<std::string> asked;
    auto exists = [&](const std::string &path) {
        asked.push_back(path);
        return taken.count(path) > 0;
    };
    EXPECT_EQ(InputSnapshotName::unique("/shots", "Imagem.png", exists), "/shots/Imagem (3).png");
    EXPECT_EQ(asked, (std::vector<std::string>{"/shots/Imagem.png", "/shots/Imagem (2).png", "/shots/Imagem (3).png"}));
    // The number goes before the extension. A name without a dot, or whose only dot leads it, gets
    // the number at the end. A trailing slash on the folder is not doubled.
    EXPECT_EQ(InputSnapshotName::unique("/shots/", "LEIAME", exists), "/shots/LEIAME (2)");
    EXPECT_EQ(InputSnapshotName::unique("/shots", ".oculto", exists), "/shots/.oculto (2)");
    EXPECT_EQ(InputSnapshotName::unique("/shots", "Palco.png", exists), "/shots/Palco.png");
    // Only the last dot splits the name, so "a.b.png" becomes "a.b (2).png".
    EXPECT_EQ(
        InputSnapshotName::unique("/shots", "a.b.png", [](const std::string &p) { return p == "/shots/a.b.png"; }),
        "/shots/a.b (2).png");
}
