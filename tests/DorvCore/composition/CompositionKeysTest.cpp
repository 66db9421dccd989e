/*
 * Checks CompositionKeys: map turns an optional shortcut id into a CompositionKey of action,
 * column number and optional message, and changesAir says which actions alter what is playing. Any
 * id that is not matched exactly, absent and empty ones included, yields CompositionKey::none(),
 * which reports itself as not handled.
 */
#include "DorvCore/composition/CompositionKeys.h"

#include <gtest/gtest.h>

using namespace dorv;
using A = CompositionKeyAction;

TEST(CompositionKeys, MapsShortcutIdsExactly) {
    struct Case {
        std::optional<std::string_view> id;
        CompositionKey expected;
    };
    // Matching is exact and case-sensitive, so "take" is none. Column numbers run only from 1 to
    // 9, so "CompositionColumn10" is none. Refused ids carry the text shown to the user.
    const Case cases[] = {
        {"Take", {A::fireCell, 0, std::nullopt}},
        {"take", CompositionKey::none()},
        {"", CompositionKey::none()},
        {std::nullopt, CompositionKey::none()},
        {"Cut", {A::fireColumn, 0, std::nullopt}},
        {"Stop", {A::ejectAll, 0, std::nullopt}},
        {"SelectPrevious", {A::selectUp, 0, std::nullopt}},
        {"SelectNext", {A::selectDown, 0, std::nullopt}},
        {"CompositionSelectRight", {A::selectRight, 0, std::nullopt}},
        {"CompositionColumn1", {A::fireColumnNumber, 1, std::nullopt}},
        {"CompositionColumn9", {A::fireColumnNumber, 9, std::nullopt}},
        {"CompositionColumn10", CompositionKey::none()},
        {"CompositionEjectLayer", {A::ejectLayer, 0, std::nullopt}},
        {"Remove", {A::clearCell, 0, std::nullopt}},
        {"Adjust", {A::adjust, 0, std::nullopt}},
        {"Pause", {A::refused, 0, "Modo Glimora: não há pausa geral. Use X para ejetar uma camada."}},
        {"Loop", {A::refused, 0, "Modo Glimora: o loop é de cada clipe (botão direito → Modo)."}},
        {"GridView", {A::refused, 0, "Modo Glimora: a lista de inputs está escondida."}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(CompositionKeys::map(c.id), c.expected) << (c.id ? std::string(*c.id) : "<absent>");
    EXPECT_FALSE(CompositionKeys::map("take").handled());
    // Equality includes the message, so the same refused action with other text is unequal.
    EXPECT_NE(CompositionKeys::map("Loop"), (CompositionKey{A::refused, 0, "other"}));
}

TEST(CompositionKeys, OnlyFiringAndEjectingChangeTheAir) {
    // Walks every raw value from 0 up to refused. Exactly the seven actions listed change the air,
    // and every other one, refused included, must not.
    for (int raw = 0; raw <= int(A::refused); ++raw) {
        auto action = A(raw);
        bool expected = action == A::fireCell || action == A::fireColumn || action == A::ejectAll ||
                        action == A::fireColumnNumber || action == A::nextColumn || action == A::previousColumn ||
                        action == A::ejectLayer;
        EXPECT_EQ(CompositionKeys::changesAir(action), expected) << raw;
    }
}
