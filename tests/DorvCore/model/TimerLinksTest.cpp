/*
 * Checks TimerLinks, an index of the timer layers found in a list of media items, and the queries
 * built on it. A layer follows another through its timerLinkId, and root walks those links to the
 * layer that drives the timer. The queries on the index are choices, which lists the layers an
 * editor may link to, and sharedWith, which names the inputs that follow a layer. The helpers
 * below build layers with random identifiers and composite items holding them, and set links after
 * the fact.
 */
#include "DorvCore/model/TimerLinks.h"
#include "DorvCore/model/MediaItem.h"

#include <gtest/gtest.h>

using namespace dorv;

namespace {

// Each call makes a layer with a fresh random identifier. By default it is of the timer kind and
// links to nothing.
std::shared_ptr<CompositeLayer> timerLayer(const char *name, std::optional<Uuid> link = std::nullopt,
                                           LayerSourceKind kind = LayerSourceKind::timer) {
    return std::make_shared<CompositeLayer>([&](LayerData &data) {
        data.id = Uuid::random();
        data.name = name;
        data.kind = kind;
        data.timerLinkId = link;
    });
}

std::shared_ptr<MediaItem> composite(const char *name, std::vector<std::shared_ptr<CompositeLayer>> layers) {
    auto item = MediaItem::fromComposite(name);
    item->layers = std::move(layers);
    return item;
}

Uuid idOf(const std::shared_ptr<CompositeLayer> &layer) {
    return layer->get(&LayerData::id);
}

// Points from at to by storing to's identifier. The target does not need to be indexed.
void link(const std::shared_ptr<CompositeLayer> &from, const std::shared_ptr<CompositeLayer> &to) {
    from->set(&LayerData::timerLinkId, std::optional<Uuid>(idOf(to)));
}

} // namespace

TEST(TimerLinks, NoCompositeItems) {
    auto file = MediaItem::fromFile("/m/a.mov");
    const std::vector<std::shared_ptr<MediaItem>> items{file};
    const TimerLinks links(items);
    const auto lonely = timerLayer("T");
    // An index built from items with no composite, and the shared empty index, both report nothing
    // and treat any layer as its own root with its own timer.
    for (const TimerLinks *index : {&links, &TimerLinks::empty()}) {
        EXPECT_TRUE(index->all().empty());
        EXPECT_FALSE(index->find(idOf(lonely)).has_value());
        EXPECT_TRUE(index->choices(Uuid::random(), std::nullopt).empty());
        EXPECT_TRUE(index->sharedWith(lonely).empty());
        EXPECT_EQ(index->root(lonely), lonely);
        EXPECT_TRUE(index->hasOwnTimer(lonely));
    }
}

TEST(TimerLinks, IndexesTimerLayersInOrder) {
    const auto t1 = timerLayer("Relógio");
    const auto text = timerLayer("Título", std::nullopt, LayerSourceKind::text);
    const auto t2 = timerLayer("Contagem");
    // The copy has the same identifier as t2, yet the index keeps it as a separate entry under its
    // own owner.
    auto twin = std::make_shared<CompositeLayer>(t2->snapshot()); // same identifier
    auto x = composite("Entrada X", {t1, text, t2});
    auto y = composite("Entrada Y", {twin});
    auto notComposite = MediaItem::fromFile("/m/b.mov");
    // Layers of an item that is not a composite are not indexed, nor are composite layers of other
    // kinds such as text, so three entries remain.
    notComposite->layers = {timerLayer("ignored")};
    const std::vector<std::shared_ptr<MediaItem>> items{notComposite, x, y};
    const TimerLinks links(items);
    ASSERT_EQ(links.all().size(), 3u);
    EXPECT_EQ(links.all()[0].layer, t1);
    EXPECT_EQ(links.all()[1].layer, t2);
    EXPECT_EQ(links.all()[2].layer, twin);
    EXPECT_EQ(links.all()[2].owner, y);
    // When identifiers repeat, find returns the entry listed first, which follows the order of
    // items and then of layers.
    EXPECT_EQ(links.find(idOf(t2))->layer, t2); // the first one with that identifier
    // A label joins the layer name and its owner's name with " · ".
    EXPECT_EQ(links.all()[0].label(), "Relógio · Entrada X");
}

TEST(TimerLinks, RootsFollowChainsAndStopAtCycles) {
    const auto a = timerLayer("A");
    const auto b = timerLayer("B");
    const auto c = timerLayer("C");
    // A link to an identifier that no indexed layer has ends the chain at the layer itself.
    const auto d = timerLayer("D", Uuid::random()); // links to no indexed layer
    link(a, b);
    link(b, c);
    const std::vector<std::shared_ptr<MediaItem>> items{composite("X", {a, b}), composite("Y", {c, d})};
    const TimerLinks links(items);
    // A follows B, which follows C, so A resolves to C and has no timer of its own.
    EXPECT_EQ(links.root(a), c);
    EXPECT_FALSE(links.hasOwnTimer(a));
    EXPECT_TRUE(links.hasOwnTimer(c));
    EXPECT_EQ(links.root(d), d);

    // The link is changed after the index was built and the roots follow the new cycle, so root
    // reads each layer's current link. In a cycle each layer becomes its own root rather than
    // looping forever.
    link(c, a); // now a cycle A -> B -> C -> A
    EXPECT_EQ(links.root(a), a);
    EXPECT_EQ(links.root(b), b);
    EXPECT_EQ(links.root(c), c);
    link(a, a); // a layer linked to itself
    EXPECT_EQ(links.root(a), a);
}

TEST(TimerLinks, ChoicesForAnEditor) {
    const auto x1 = timerLayer("X1");
    const auto z1 = timerLayer("Z1");
    const auto z2 = timerLayer("Z2");
    const auto w1 = timerLayer("W1");
    link(z2, z1);
    link(w1, z1);
    auto x = composite("X", {x1});
    const std::vector<std::shared_ptr<MediaItem>> items{x, composite("Z", {z1, z2}), composite("W", {w1})};
    const TimerLinks links(items);

    auto layersOf = [](const std::vector<TimerLinks::Entry> &entries) {
        std::vector<std::shared_ptr<CompositeLayer>> layers;
        for (const auto &entry : entries)
            layers.push_back(entry.layer);
        return layers;
    };
    // Z2 and W1 follow Z1, so only Z1 is offered to input X, and X's own layer X1 is left out.
    EXPECT_EQ(layersOf(links.choices(x->id, std::nullopt)), (std::vector{z1}));
    // The current target stays listed although it follows another timer.
    EXPECT_EQ(layersOf(links.choices(x->id, idOf(w1))), (std::vector{z1, w1}));
    // Never the input's own layers.
    EXPECT_EQ(layersOf(links.choices(x->id, idOf(x1))), (std::vector{z1}));
}

// sharedWith lists the names of the other inputs whose layers resolve to the given root. Each name
// appears once, in the order of the items.
TEST(TimerLinks, SharedWithNamesEachFollowingInputOnce) {
    const auto l = timerLayer("L");
    const auto own = timerLayer("L2");
    const auto x1 = timerLayer("X1");
    const auto y1 = timerLayer("Y1");
    const auto v1 = timerLayer("V1");
    const auto v2 = timerLayer("V2");
    link(own, l);
    link(x1, l);
    link(y1, l);
    // V1 and V2 reach L only through X1, yet their input is still named, so indirect followers
    // count.
    link(v1, x1); // follows L through X1
    link(v2, v1);
    auto z = composite("Z", {l, own});
    const std::vector<std::shared_ptr<MediaItem>> items{z, composite("Saída", {x1}), composite("Saída", {y1}),
                                                        composite("Vídeo", {v1, v2})};
    const TimerLinks links(items);
    // Z, the root's own input, is left out even though its layer L2 follows L. The two inputs
    // named "Saída" appear once.
    EXPECT_EQ(links.sharedWith(l), (std::vector<std::string>{"Saída", "Vídeo"}));
    EXPECT_TRUE(links.sharedWith(x1).empty()); // X1 drives nothing: its followers end at L
    EXPECT_TRUE(links.sharedWith(timerLayer("outside")).empty());
}
