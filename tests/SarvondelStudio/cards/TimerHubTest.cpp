/*
 * Checks how TimerHub groups timer layers across composite media items and keeps the groups
 * through repeated syncs. A layer whose timerLinkId points to another layer shares that layer's
 * timer. Timer objects survive a sync, so their running state and elapsed time carry over. The
 * fixture drives time through a mutable now, and it counts each synced signal.
 */
#include "SarvondelStudio/cards/TimerHub.h"
#include "DorvCore/model/CompositeLayer.h"
#include "DorvCore/model/MediaItem.h"

#include <gtest/gtest.h>

#include <chrono>

namespace dorv {
namespace {

using namespace std::chrono_literals;

// Makes a timer layer, optionally linked by id to another layer.
std::shared_ptr<CompositeLayer> timerLayer(const std::string &name, std::optional<Uuid> link = std::nullopt) {
    return std::make_shared<CompositeLayer>([&](LayerData &d) {
        d.kind = LayerSourceKind::timer;
        d.name = name;
        d.timerLinkId = link;
    });
}

std::shared_ptr<MediaItem> composite(const std::string &name, std::vector<std::shared_ptr<CompositeLayer>> layers) {
    auto item = std::make_shared<MediaItem>();
    item->kind = MediaKind::composite;
    item->name = name;
    item->layers = std::move(layers);
    return item;
}

Uuid idOf(const std::shared_ptr<CompositeLayer> &layer) {
    return layer->get(&LayerData::id);
}

// The hub reads the wall time from now, which tests move forward by hand. token holds the
// subscription that counts synced signals.
struct HubFixture : ::testing::Test {
    EventTimer::Date now = EventTimer::Date(std::chrono::seconds(1'800'000'000));
    UiClock clock;
    cards::TimerHub hub{&clock, [this] { return now; }, [] { return 0.0; }};
    int synced = 0;
    SignalToken token = hub.synced().add([this] { ++synced; });
};

TEST_F(HubFixture, LinkedLayersShareOneTimerThatKeepsCountingAcrossSyncs) {
    auto a = timerLayer("Timer");
    auto b = timerLayer("B", idOf(a));
    auto c = timerLayer("C", idOf(a));
    // A linked layer in the same composite as its root still joins the same timer.
    auto sameInput = timerLayer("A2", idOf(a));
    std::vector<std::shared_ptr<MediaItem>> items{composite("Abertura", {a, sameInput}), composite("Intervalo", {b}),
                                                  composite("Encerramento", {c})};
    hub.sync(items);
    ASSERT_EQ(hub.all().size(), 1u);
    EXPECT_EQ(synced, 1);
    auto shared = hub.all()[0];
    EXPECT_EQ(hub.get(b, "Intervalo"), shared);
    EXPECT_EQ(hub.get(c, "Encerramento"), shared);
    // The label names the root layer and its composite. The other composites that use the timer
    // follow in parentheses.
    EXPECT_EQ(shared->label(), "Timer · Abertura (também em Intervalo, Encerramento)");

    shared->start();
    now += 7s;
    hub.sync(items);
    EXPECT_EQ(hub.all()[0], shared);
    EXPECT_TRUE(shared->isRunning());
    // The timer started before the resync and still shows the 7 s that passed, because the same
    // object is kept.
    EXPECT_DOUBLE_EQ(shared->timer().elapsed(), 7);
}

TEST_F(HubFixture, RelinkedLayerLosesItsTimerAndEmptyProjectsClearTheList) {
    auto a = timerLayer("A");
    auto b = timerLayer("B");
    std::vector<std::shared_ptr<MediaItem>> items{composite("Um", {a}), composite("Dois", {b})};
    hub.sync(items);
    ASSERT_EQ(hub.all().size(), 2u);
    auto ofB = hub.timerOf(b, "Dois");
    ASSERT_TRUE(ofB);
    b->set(&LayerData::timerLinkId, std::optional<Uuid>(idOf(a)));
    hub.sync(items);
    ASSERT_EQ(hub.all().size(), 1u);
    EXPECT_EQ(hub.get(b, "Dois"), hub.get(a, "Um"));
    // Once b joins a's timer, b's old timer is dropped and its ui is cleared.
    EXPECT_FALSE(ofB->ui.has_value()) << "a dropped timer no longer refreshes";

    // A cycle: each layer is its own root.
    a->set(&LayerData::timerLinkId, std::optional<Uuid>(idOf(b)));
    hub.sync(items);
    // When a and b link to each other, neither can be followed to a root. Each stays its own root,
    // so there are two timers.
    EXPECT_EQ(hub.all().size(), 2u);

    hub.sync({});
    EXPECT_TRUE(hub.all().empty());
    // Four syncs ran in this test, the empty one included, and each sent one synced signal.
    EXPECT_EQ(synced, 4);
}

TEST_F(HubFixture, UiClockRefreshesTimersAndEditsReachTheHub) {
    int edits = 0;
    hub.setEdited([&] { ++edits; });
    auto a = timerLayer("A");
    std::vector<std::shared_ptr<MediaItem>> items{composite("Um", {a})};
    hub.sync(items);
    auto timer = hub.all()[0];
    EXPECT_EQ(edits, 0);
    timer->start();
    // Starting the timer counts as an edit and calls the callback once.
    EXPECT_EQ(edits, 1);
    now += 2s;
    clock.tick();
    clock.tick();
    // After now moves 2 s and the clock ticks, the display text reflects the new time.
    EXPECT_EQ(timer->displayText(), "04:58");
}

} // namespace
} // namespace dorv
