/*
 * Checks that description() writes a layer group with '.' as the decimal point and the shortest
 * digits, under both the "C" locale and one that uses a decimal comma. A whole number keeps ".0".
 * The process-wide numeric locale is saved before the test and restored after it.
 */
#include "SarvondelStudio/render/LayerGroupText.h"

#include "SarvondelStudio/render/FrameCompositor.h"
#include "core/RequiredTool.h"

#include <gtest/gtest.h>

#include <clocale>

namespace dorv {
namespace {

TEST(LayerGroupTextTest, DescribesGroupsWithLocaleFreeShortestNumbers) {
    struct Case {
        LayerGroup group;
        std::string text;
    };
    // For example, a mix of 0.1 becomes 0.1 * 256 = 25.6, which rounds to 26, and 26 / 256 =
    // 0.1015625. Values above 1 or below 0 end at 1.0 or 0.0.
    const Case cases[] = {
        {{LayerGroupKind::dim, 0, 0, 0, 0, 0, 0.5, BlendMode::alpha}, "dim 0.5"},
        {{LayerGroupKind::dim, 0, 0, 0, 0, 0, 1, BlendMode::alpha}, "dim 1.0"},
        {{LayerGroupKind::layers, 0, 2, 2, 1, 0.5, 1, BlendMode::alpha}, "layers 0+2 → 2+1 mix 0.5 op 1.0 Alpha"},
        // The mix is quantised to 1/256 and kept within 0…1; the opacity is written as it is.
        {{LayerGroupKind::layers, 3, 1, 4, 0, 0.1, 0.25, BlendMode::add}, "layers 3+1 → 4+0 mix 0.1015625 op 0.25 Add"},
        {{LayerGroupKind::layers, 0, 1, 1, 1, 1.7, 0.1, BlendMode::screen}, "layers 0+1 → 1+1 mix 1.0 op 0.1 Screen"},
        {{LayerGroupKind::layers, 0, 1, 1, 1, -2, 2, BlendMode::multiply}, "layers 0+1 → 1+1 mix 0.0 op 2.0 Multiply"},
    };
    // Passing nullptr only queries the current locale without changing it.
    const char *saved = std::setlocale(LC_NUMERIC, nullptr);
    // The returned string is copied, because the next setlocale call may overwrite it.
    std::string restore = saved ? saved : "C";
    for (const char *locale : {"C", "pt_BR.UTF-8"}) {
        // A locale that setlocale cannot set is skipped rather than failing the test.
        if (!test::toolAvailable(std::setlocale(LC_NUMERIC, locale) != nullptr, locale))
            continue;
        for (const auto &c : cases)
            EXPECT_EQ(description(c.group), c.text) << locale;
    }
    // The locale is restored so that later tests in the same process format numbers as before.
    std::setlocale(LC_NUMERIC, restore.c_str());
}

} // namespace
} // namespace dorv
