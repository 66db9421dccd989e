/*
 * Checks the Portuguese display texts of `CompositionText`. Titles fall back to a numbered word
 * when the name is blank after trimming Unicode white space. Counted texts pick singular or
 * plural. The tab-removal detail has one or two sentences. Limit messages are shared strings
 * returned by reference.
 */
#include "DorvCore/composition/CompositionText.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace dorv;
namespace CT = CompositionText;

// Trimming covers no-break, em and ideographic spaces, the line separator, newline and tab.
// `cellTitle` falls back to its second argument as given, untrimmed, when the name is blank.
TEST(CompositionText, TitlesUseTheTrimmedNameOrTheNumberedWord) {
    EXPECT_EQ(CT::layerTitle(" \u00a0\n\t ", 3), "Camada 3");
    EXPECT_EQ(CT::layerTitle(std::nullopt, 3), "Camada 3");
    EXPECT_EQ(CT::layerTitle("  Fundo \u2003", 3), "Fundo");
    EXPECT_EQ(CT::columnTitle("", 12), "Coluna 12");
    EXPECT_EQ(CT::tabTitle("\u3000Palco\u2028", 1), "Palco");
    EXPECT_EQ(CT::cellTitle(" ", "  clip.mov "), "  clip.mov ");
    EXPECT_EQ(CT::cellTitle(" Intro ", "clip.mov"), "Intro");
    EXPECT_EQ(CT::trimmed("\xff abc"), "\xff abc"); // a broken byte is no white space
}

// `placed` shows a single column as "coluna 5" and a range as "colunas 4–6". `columnPreview` says
// "sem clipes" for 0 and is singular only for 1, so -2 is plural. `onAir(0)` is also plural.
TEST(CompositionText, CountedTextsChooseSingularAndPlural) {
    EXPECT_EQ(CT::placed(1, 2, 5, 5), "1 arquivo(s) na Camada 2, coluna 5");
    EXPECT_EQ(CT::placed(3, 1, 4, 6), "3 arquivo(s) na Camada 1, colunas 4–6");
    EXPECT_EQ(CT::columnPreview(0), "Como fica no ar ao disparar a coluna · sem clipes");
    EXPECT_EQ(CT::columnPreview(1), "Como fica no ar ao disparar a coluna · 1 clipe");
    EXPECT_EQ(CT::columnPreview(-2), "Como fica no ar ao disparar a coluna · -2 clipes");
    EXPECT_EQ(CT::onAir(0), "0 camadas no ar");
    EXPECT_EQ(CT::onAir(1), "1 camada no ar");
    EXPECT_EQ(CT::loadHeavyCells(1),
              "1 célula com codec pesado: converta para HAP (botão direito → Converter para o formato do projeto…)");
    EXPECT_EQ(CT::loadHeavyCells(3),
              "3 células com codec pesado: converta para HAP (botão direito → Converter para o formato do projeto…)");
}

// With no clips only the first short sentence is built. From one clip on, a second sentence names
// the layers cut from air, singular at 1 and plural with counts otherwise.
TEST(CompositionText, RemoveTabDetailBuildsOneOrTwoSentences) {
    EXPECT_EQ(CT::removeTabDetail("Aba 2", 0, 0), "A aba “Aba 2” e as colunas dela saem da grade.");
    EXPECT_EQ(CT::removeTabDetail("Show", 1, 1), "A aba “Show” sai da grade com as colunas e o clipe dela. "
                                                 "A camada que toca um clipe dela sai do ar (corte).");
    EXPECT_EQ(CT::removeTabDetail("Show", 4, 2), "A aba “Show” sai da grade com as colunas e os 4 clipes dela. "
                                                 "As 2 camadas que tocam clipes dela saem do ar (corte).");
}

// Eight threads get the same address, so each limit text is one shared string built once. The
// texts match the limits that the tab tests enforce: 100 columns and 20 tabs.
TEST(CompositionText, LimitTextsStateTheLimitsAndAreBuiltOnceAcrossThreads) {
    std::vector<const std::string *> seen(8);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&, i] { seen[i] = &CT::maxColumns(); });
    for (auto &t : threads)
        t.join();
    for (const auto *text : seen)
        EXPECT_EQ(text, seen[0]);
    EXPECT_EQ(CT::maxColumns(), "No máximo 100 colunas.");
    EXPECT_EQ(CT::maxLayers(), "No máximo 16 camadas.");
    EXPECT_EQ(CT::maxTabs(), "No máximo 20 abas.");
    EXPECT_EQ(CT::notPlaced(2), "2 arquivo(s) não couberam na grade (no máximo 100 colunas).");
}
