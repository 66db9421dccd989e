/*
 * Checks the user-facing Portuguese texts of the project history: the undo and redo menu items,
 * the status messages after an undo or redo, the warning when a step would take inputs off the
 * air, and the autosave and recovery messages and settings.
 */
#include "DorvCore/projectfile/ProjectHistoryText.h"

#include <gtest/gtest.h>

using namespace dorv;

TEST(ProjectHistoryText, MenuDoneAndNothingTexts) {
    // An empty label leaves the bare verb, and a non-empty one is appended after a space.
    EXPECT_EQ(ProjectHistoryText::menu(true, ""), "Desfazer");
    EXPECT_EQ(ProjectHistoryText::menu(false, ""), "Refazer");
    EXPECT_EQ(ProjectHistoryText::menu(true, "alteração nas saídas"), "Desfazer alteração nas saídas");
    EXPECT_EQ(ProjectHistoryText::done(false, "alteração no áudio"), "Refeito: alteração no áudio.");
    EXPECT_EQ(ProjectHistoryText::done(true, "mudança na ordem da lista"), "Desfeito: mudança na ordem da lista.");
    EXPECT_EQ(ProjectHistoryText::nothing(true), "Nada para desfazer.");
    EXPECT_EQ(ProjectHistoryText::nothing(false), "Nada para refazer.");
}

TEST(ProjectHistoryText, TakesOffAirListsTheNamesAndAsks) {
    // The input names are joined with ", " and end with a full stop, then a blank line and the
    // question.
    EXPECT_EQ(ProjectHistoryText::takesOffAir(true, "remoção de “Abertura”", {"Abertura", "Vinheta"}),
              "Desfazer remoção de “Abertura” tira do ar: Abertura, Vinheta.\n\nContinuar?");
    EXPECT_EQ(ProjectHistoryText::takesOffAir(false, "", {"Abertura"}), "Refazer tira do ar: Abertura.\n\nContinuar?");
}

TEST(ProjectHistoryText, AutosaveAndRecoveryTexts) {
    // The autosave intervals offered, in minutes and in this order.
    EXPECT_EQ(ProjectHistoryText::autoSaveMinutes, (std::array<int, 6>{1, 2, 5, 10, 15, 30}));
    EXPECT_EQ(ProjectHistoryText::recoveryFileName, "Projeto não salvo.dorv");
    EXPECT_EQ(ProjectHistoryText::autoSaved("14:05"), "Projeto salvo automaticamente às 14:05.");
    EXPECT_EQ(ProjectHistoryText::recoverySaved("14:05", "Ctrl+S"),
              "Cópia de segurança do projeto não salvo às 14:05. Salve (Ctrl+S) para escolher onde guardar.");
    EXPECT_EQ(ProjectHistoryText::autoSaveFailed("disco cheio"),
              "Não foi possível salvar automaticamente: disco cheio");
    EXPECT_EQ(ProjectHistoryText::recoverQuestion("09:30"),
              "O Sarvondel Studio fechou sem salvar um projeto novo.\n\nAbrir a cópia de segurança de 09:30?");
}
