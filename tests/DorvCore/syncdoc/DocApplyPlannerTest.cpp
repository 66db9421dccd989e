/*
 * Checks DocApplyPlanner::plan, which compares the inputs already applied against a new
 * ProjectionResult. It reports removed identifiers, added items, changed items with their change
 * class and a local flag, whether the order changed, and which settings sections need applying.
 * Inputs hands out items by letter and remembers each letter's Uuid. Two lists built from the same
 * letters therefore share identifiers but not objects, which is how "the same input" is expressed.
 * Replace-all mode, item states and conflicts are checked as pass-throughs beside the diff itself.
 */
#include "DorvCore/syncdoc/DocApplyPlanner.h"

#include <gtest/gtest.h>

#include <unordered_map>

using namespace dorv;

namespace {

// Inputs named by letter; each letter keeps its identifier within one test.
class Inputs {
public:
    // try_emplace keeps the first Uuid drawn for a letter, so each call returns a new object with
    // that letter's identifier. The path and name come from the letter: 'B' gives "/m/B.mp4" named
    // "B".
    std::shared_ptr<MediaItem> make(char letter) {
        auto item = std::make_shared<MediaItem>();
        auto [it, added] = ids_.try_emplace(letter, Uuid::random());
        item->id = it->second;
        item->path = std::string("/m/") + letter + ".mp4";
        item->name = std::string(1, letter);
        return item;
    }
    std::vector<std::shared_ptr<MediaItem>> list(std::string_view letters) {
        std::vector<std::shared_ptr<MediaItem>> out;
        for (char c : letters)
            out.push_back(make(c));
        return out;
    }
    // at throws for a letter that was never made in this Inputs.
    Uuid id(char letter) { return ids_.at(letter); }

private:
    std::unordered_map<char, Uuid> ids_;
};

// Joining the names lets an item list be compared as a short string such as "ACB".
std::string names(const std::vector<std::shared_ptr<MediaItem>> &items) {
    std::string out;
    for (const auto &item : items)
        out += item->name;
    return out;
}

// Both lists are built fresh from the same Inputs, so applied and next match by identifier only.
// The new settings are a clone of the applied ones, and the last two arguments are empty.
std::shared_ptr<DocApplyPlan> planOrder(Inputs &inputs, std::string_view applied, std::string_view next) {
    ProjectionResult result;
    result.items = inputs.list(next);
    ProjectSettings settings;
    result.settings = settings.clone();
    return DocApplyPlanner::plan(inputs.list(applied), &settings, result, "Show", false, {}, {});
}

TEST(DocApplyPlanner, ListsAndOrder) {
    struct Case {
        std::string_view applied, next;
        std::string removed, added;
        bool orderChanged;
    };
    // Some cases traced: "ABC"->"AC" removes B but keeps the survivors in order, so orderChanged
    // is false. Appending ("AB"->"ABC") counts as an order change. In "AA"->"A" the duplicate
    // disappears with no removal, since the identifier survives, yet the order changed. Emptying
    // the list is removal only.
    const Case cases[] = {
        {"ABC", "ABC", "", "", false}, {"ABC", "ACB", "", "", true}, {"ABC", "AC", "B", "", false},
        {"AB", "CAB", "", "C", true},  {"AB", "ABC", "", "C", true}, {"ABC", "", "ABC", "", false},
        {"", "AB", "", "AB", true},    {"ABC", "CB", "A", "", true}, {"AA", "A", "", "", true},
    };
    for (const auto &c : cases) {
        Inputs inputs;
        auto plan = planOrder(inputs, c.applied, c.next);
        std::string removed;
        // Removed identifiers are mapped back to letters by searching the applied letters, so the
        // result reads like the case's removed string.
        for (const auto &id : plan->removed)
            for (char letter : c.applied)
                if (inputs.id(letter) == id)
                    removed += letter;
        EXPECT_EQ(removed, c.removed) << c.applied << " -> " << c.next;
        EXPECT_EQ(names(plan->added), c.added) << c.applied << " -> " << c.next;
        EXPECT_EQ(plan->orderChanged, c.orderChanged) << c.applied << " -> " << c.next;
        EXPECT_TRUE(plan->changed.empty());
        EXPECT_EQ(names(plan->items), c.next);
        // In these cases a plan is empty exactly when nothing was removed, added or reordered.
        EXPECT_EQ(plan->isEmpty(), c.removed.empty() && c.added.empty() && !c.orderChanged);
    }
}

TEST(DocApplyPlanner, ChangedInputsCarryTheirClassesAndWhoChangedThem) {
    Inputs inputs;
    auto applied = inputs.list("ABC");
    ProjectionResult next;
    next.items = inputs.list("ABC");
    next.items[0]->name = "renamed";
    next.items[2]->path = "/m/other.mp4";
    ProjectSettings settings;

    // A is renamed, which is a meta-only change, and C's path changes, which includes a structure
    // change. The identifier passed in the sixth argument is C's, and C comes out not local while
    // A comes out local.
    auto plan = DocApplyPlanner::plan(applied, &settings, next, "Show", false, {inputs.id('C')}, {});
    ASSERT_EQ(plan->changed.size(), 2u);
    EXPECT_EQ(plan->changed[0].item, next.items[0]);
    EXPECT_EQ(plan->changed[0].change, ItemChange::meta());
    EXPECT_TRUE(plan->changed[0].local);
    EXPECT_EQ(plan->changed[1].item, next.items[2]);
    EXPECT_TRUE(plan->changed[1].change.contains(ItemChange::structure()));
    EXPECT_FALSE(plan->changed[1].local);
    EXPECT_FALSE(plan->orderChanged);
    EXPECT_FALSE(plan->isEmpty());

    // The later of two applied inputs with one identifier is the one compared.
    auto stale = inputs.make('A');
    stale->name = "old";
    // The applied list holds a stale A and then the renamed A. The later one matches next, so
    // nothing is reported as changed, while B and C count as the two additions.
    auto twice = DocApplyPlanner::plan({stale, next.items[0]}, &settings, next, "", false, {}, {});
    ASSERT_EQ(twice->added.size(), 2u);
    EXPECT_TRUE(twice->changed.empty());
}

TEST(DocApplyPlanner, SettingsSections) {
    Inputs inputs;
    auto items = inputs.list("A");
    ProjectSettings applied;
    ProjectionResult same;
    same.items = items;
    same.settings = applied.clone();
    // Only a sync state differs here: A is marked as copying.
    same.itemStates[inputs.id('A')].copying = true;

    auto nothing = DocApplyPlanner::plan(items, &applied, same, "Show", false, {}, {});
    EXPECT_TRUE(nothing->isEmpty()) << "sync states alone are no change";
    EXPECT_FALSE(nothing->settings);
    EXPECT_TRUE(nothing->settingsSections.empty());
    EXPECT_TRUE(nothing->itemStates.at(inputs.id('A')).copying);
    EXPECT_EQ(nothing->name, "Show");

    // A section name forced twice is listed once. Because sections are listed, the new settings
    // object is handed over with them.
    auto forced = DocApplyPlanner::plan(items, &applied, same, "", false, {}, {"PlacePresets", "PlacePresets"});
    EXPECT_EQ(forced->settingsSections, std::vector<std::string>{"PlacePresets"});
    EXPECT_EQ(forced->settings, same.settings);

    ProjectionResult edited;
    edited.items = items;
    edited.settings = applied.clone();
    edited.settings->transition->fadeMs = 900;
    edited.settings->gridView = true;
    auto two = DocApplyPlanner::plan(items, &applied, edited, "", false, {}, {"Mixer", "Extra"});
    // Detected differences come first (Transition, GridView), followed by the forced names in the
    // order given. An unknown name such as "Extra" is kept as it is.
    EXPECT_EQ(two->settingsSections, (std::vector<std::string>{"Transition", "GridView", "Mixer", "Extra"}));

    // With no applied settings, every section is listed in a fixed order. The forced "Audio" and
    // "PlacePresets" appear only once, at their usual places.
    auto first = DocApplyPlanner::plan(items, nullptr, same, "", false, {}, {"Audio", "PlacePresets"});
    EXPECT_EQ(first->settingsSections,
              (std::vector<std::string>{"Output", "Aux", "ExtraAux", "Encoding", "Audio", "Transition", "Mixer",
                                        "GridView", "Composition", "Led3D", "PlacePresets"}));
    EXPECT_EQ(first->settings, same.settings);
}

TEST(DocApplyPlanner, ReplaceAllTakesEverythingWithoutDifferences) {
    Inputs inputs;
    ProjectionResult next;
    next.items = inputs.list("AB");
    ProjectSettings applied;
    // In replace-all mode the new items and settings are taken whole. No removed, added, changed
    // or section lists are built, even with "Audio" forced and different item lists, and the plan
    // is still not empty.
    auto plan = DocApplyPlanner::plan(inputs.list("BC"), &applied, next, "Show", true, {}, {"Audio"});
    EXPECT_TRUE(plan->replaceAll);
    EXPECT_FALSE(plan->isEmpty());
    EXPECT_EQ(plan->items, next.items);
    EXPECT_EQ(plan->settings, next.settings);
    EXPECT_TRUE(plan->removed.empty());
    EXPECT_TRUE(plan->added.empty());
    EXPECT_TRUE(plan->changed.empty());
    EXPECT_FALSE(plan->orderChanged);
    EXPECT_TRUE(plan->settingsSections.empty());
}

TEST(DocApplyPlanner, StatesAndConflictsAreCarriedThroughWithoutMakingAPlan) {
    Inputs inputs;
    ProjectionResult next;
    next.items = inputs.list("AB");
    ProjectSettings applied;
    next.settings = applied.clone();
    next.itemStates[inputs.id('A')].noInput = true;
    ResourceRef ref{ResourceKind::capture, inputs.id('A'), std::nullopt, std::nullopt, "fmt://dshow?video=X", "X", "A"};
    next.conflicts.push_back({ref.scope(), ref, true});
    // A state flag and a conflict are copied into the plan, yet the plan stays empty because items
    // and settings match.
    auto plan = DocApplyPlanner::plan(inputs.list("AB"), &applied, next, "Show", false, {}, {});
    EXPECT_TRUE(plan->isEmpty());
    EXPECT_EQ(plan->itemStates, next.itemStates);
    EXPECT_EQ(plan->conflicts, next.conflicts);
}

} // namespace
