/*
 * Tests SyncSlate's placeholder paths. Copying and no-input paths are built from an item id and an
 * optional layer id, each written as 32 lowercase hex digits without dashes. The predicates
 * recognise these paths only by an exact, case-sensitive prefix at the start, and an absent path
 * counts as no slate.
 */
#include "DorvCore/syncdoc/SyncSlate.h"

#include <gtest/gtest.h>

namespace dorv {
namespace {

// Fixed ids with upper-case hex, so the lowercasing in built paths can be seen.
const Uuid item = *Uuid::parse("0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9");
const Uuid layer = *Uuid::parse("00112233-4455-6677-8899-AABBCCDDEEFF");

TEST(SyncSlateTest, BuildsCompactLowerCasePaths) {
    EXPECT_EQ(SyncSlate::copying(item), "slate://copying/0a1b2c3d4e5f60718293a4b5c6d7e8f9");
    EXPECT_EQ(SyncSlate::copying(item, layer),
              "slate://copying/0a1b2c3d4e5f60718293a4b5c6d7e8f9/00112233445566778899aabbccddeeff");
    EXPECT_EQ(SyncSlate::noInput(item), "slate://no-input/0a1b2c3d4e5f60718293a4b5c6d7e8f9");
    EXPECT_EQ(SyncSlate::copying(item).size(), 48u);
    EXPECT_EQ(SyncSlate::copying(item, layer).size(), 81u);
    EXPECT_EQ(SyncSlate::noInput(item).size(), 49u);
    EXPECT_EQ(SyncSlate::noInput(item, layer).size(), 82u);
}

TEST(SyncSlateTest, RecognisesKindsByCaseSensitivePrefix) {
    struct Case {
        std::optional<std::string> path;
        bool slate, noInput, copying;
    };
    // A bare prefix without a trailing slash still counts, a prefix of another case does not, and
    // the text must start the path.
    const Case cases[] = {
        {std::nullopt, false, false, false},
        {"", false, false, false},
        {"slate://", true, false, false},
        {"slate://other/abc", true, false, false},
        {"slate://copying", true, false, true},
        {"slate://no-input", true, true, false},
        {SyncSlate::copying(item, layer), true, false, true},
        {SyncSlate::noInput(item, layer), true, true, false},
        {"Slate://copying/x", false, false, false},
        {"SLATE://NO-INPUT/x", false, false, false},
        {"/media/slate://copying", false, false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path.value_or("<absent>"));
        // Keeps an absent path absent instead of turning it into an empty view.
        std::optional<std::string_view> path;
        if (c.path)
            path = *c.path;
        EXPECT_EQ(SyncSlate::isSlate(path), c.slate);
        EXPECT_EQ(SyncSlate::isNoInput(path), c.noInput);
        EXPECT_EQ(SyncSlate::isCopying(path), c.copying);
    }
}

} // namespace
} // namespace dorv
