// Inputs played only by grid cells rest without a runtime of their own; the grid plays them from its pool.
#include "GridTestSupport.h"

#include "DorvCore/wire/SyncEventCause.h"
#include "SarvondelStudio/medialist/InputsController.h"
#include "SarvondelStudio/medialist/MediaItemViewModel.h"
#include "SarvondelStudio/outputs/AuxOutputViewModel.h"
#include "SarvondelStudio/outputs/OutputsController.h"
#include "SarvondelStudio/switcher/SwitcherViewModel.h"

#include <gtest/gtest.h>

namespace dorv {
namespace {

using test::GridProject;

TEST(LazyGridInputs, AGridOnlyInputRestsUntilAnAuxOutputOrADeckNeedsIt) {
    GridProject g; // two inputs, each played by one cell of the grid
    InputsController &inputs = g.vm->inputs();
    inputs.applyRuntimePolicyToAll();
    const auto rows = inputs.items();
    ASSERT_EQ(rows.size(), 2u);
    for (const auto &row : rows) {
        EXPECT_TRUE(row->lazyRuntime) << row->name();
        EXPECT_EQ(row->runtime(), nullptr) << row->name() << ": its decoders are released";
    }

    // The grid still plays its cells, from runtimes of its own pool.
    ASSERT_EQ(g.engine().triggerColumn(g.columnId(0), SyncEventCause::operator_), std::nullopt);
    ASSERT_TRUE(test::eventually([&] { return g.playing(0) == g.columnId(0); }));
    EXPECT_EQ(rows[0]->runtime(), nullptr);

    // An aux output that shows the input on its own needs its runtime back.
    const auto &aux = g.vm->outputs().aux;
    ASSERT_NE(aux, nullptr);
    aux->selectedInput.set(rows[1]);
    aux->view.set(AuxView::input);
    EXPECT_TRUE(test::eventually([&] { return rows[1]->runtime() != nullptr; }));
    EXPECT_FALSE(rows[1]->lazyRuntime);

    // So does a deck that takes the other one (the decks load while the grid is off); the policy leaves
    // it with the deck.
    g.grid->enabled = false;
    g.engine().bind(g.grid, true);
    g.vm->switcher->loadPreview(rows[0]);
    EXPECT_TRUE(test::eventually([&] { return rows[0]->runtime() != nullptr; }));
    inputs.applyRuntimePolicyToAll();
    EXPECT_NE(rows[0]->runtime(), nullptr) << "a deck holds it";
    EXPECT_FALSE(rows[0]->lazyRuntime);
}

} // namespace
} // namespace dorv
