/*
 * Exercises Playlist, an ordered list of shared MediaItem pointers whose lookups compare object
 * addresses, not content. Each fixture test starts from A, B, C. order() reduces the list to raw
 * pointers so expected orders compare directly. item() gives each item its path as its name, and
 * separate calls with the same path build distinct objects. The "stranger" cases use this to show
 * identity lookups, while findByPath alone compares path text.
 */
#include "DorvCore/model/Playlist.h"
#include "DorvCore/model/MediaItem.h"

#include <gtest/gtest.h>

using namespace dorv;

namespace {

std::shared_ptr<MediaItem> item(const char *path) {
    auto made = std::make_shared<MediaItem>();
    made->path = path;
    made->name = path;
    return made;
}

std::vector<const MediaItem *> order(const Playlist &list) {
    std::vector<const MediaItem *> out;
    for (const auto &i : list.items())
        out.push_back(i.get());
    return out;
}

class PlaylistTest : public ::testing::Test {
protected:
    // SetUp runs after the member initialisers, so a, b and c already exist when the list is
    // filled.
    void SetUp() override { list.addRange(std::vector{a, b, c}); }
    std::shared_ptr<MediaItem> a = item("/m/A.mov");
    std::shared_ptr<MediaItem> b = item("/m/B.mov");
    std::shared_ptr<MediaItem> c = item("/m/C.mov");
    Playlist list;
};

} // namespace

TEST_F(PlaylistTest, MovesClampToTheList) {
    struct Case {
        MediaItem *item;
        std::int64_t to;
        std::int64_t result;
        std::vector<const MediaItem *> order;
    };
    // move clamps the target index into the list and returns the index it used. Moving A to 5 ends
    // at 2, moving C to -3 ends at 0, and moving B to where it already is changes nothing.
    const Case cases[] = {
        {a.get(), 5, 2, {b.get(), c.get(), a.get()}}, {c.get(), -3, 0, {c.get(), a.get(), b.get()}},
        {b.get(), 1, 1, {a.get(), b.get(), c.get()}}, {a.get(), 1, 1, {b.get(), a.get(), c.get()}},
        {c.get(), 1, 1, {a.get(), c.get(), b.get()}},
    };
    // Each case gets its own playlist, because every move reorders it.
    for (const Case &k : cases) {
        Playlist fresh;
        fresh.addRange(std::vector{a, b, c});
        EXPECT_EQ(fresh.move(k.item, k.to), k.result);
        EXPECT_EQ(order(fresh), k.order);
    }
    const auto stranger = item("/m/A.mov");
    // An item not in the list, even one with an equal path, returns -1 and leaves the order alone.
    EXPECT_EQ(list.move(stranger.get(), 0), -1);
    EXPECT_EQ(order(list), (std::vector<const MediaItem *>{a.get(), b.get(), c.get()}));
}

// next and previous stop at the ends instead of wrapping. For an item not in the list, or for
// null, they return the first item; an empty list returns null.
TEST_F(PlaylistTest, StepsWithoutWrapping) {
    EXPECT_EQ(list.next(a.get()), b);
    EXPECT_EQ(list.next(c.get()), c);
    EXPECT_EQ(list.previous(c.get()), b);
    EXPECT_EQ(list.previous(a.get()), a);
    const auto stranger = item("/m/B.mov"); // equal content, another object
    EXPECT_EQ(list.next(stranger.get()), a);
    EXPECT_EQ(list.previous(stranger.get()), a);
    EXPECT_EQ(list.next(nullptr), a);
    Playlist empty;
    EXPECT_EQ(empty.next(a.get()), nullptr);
    EXPECT_EQ(empty.previous(nullptr), nullptr);
}

TEST_F(PlaylistTest, IdentityAddRemoveAndDuplicates) {
    const auto stranger = item("/m/A.mov");
    EXPECT_EQ(list.indexOf(stranger.get()), -1);
    EXPECT_FALSE(list.remove(stranger.get()));
    EXPECT_EQ(list.count(), 3);

    // The same object may appear twice. indexOf, next and remove act only on its first occurrence,
    // so after removal the later copy moves to index 2.
    list.add(a); // A, B, C, A
    EXPECT_EQ(list.indexOf(a.get()), 0);
    EXPECT_EQ(list.next(a.get()), b); // from the first occurrence
    EXPECT_TRUE(list.remove(a.get()));
    EXPECT_EQ(order(list), (std::vector<const MediaItem *>{b.get(), c.get(), a.get()}));
    EXPECT_EQ(list.indexOf(a.get()), 2);
    list.clear();
    EXPECT_EQ(list.count(), 0);
}

TEST_F(PlaylistTest, FindsPathsIgnoringCase) {
    // Path matching folds case, accented letters included, and returns the earliest match when two
    // items differ only in case.
    EXPECT_EQ(list.findByPath("/M/b.MOV"), b);
    EXPECT_EQ(list.findByPath("/m/d.mov"), nullptr);
    auto accented = item("/m/Ação.mov");
    list.add(accented);
    EXPECT_EQ(list.findByPath("/M/AÇÃO.MOV"), accented);
    auto twin = item("/M/C.MOV");
    list.add(twin);
    EXPECT_EQ(list.findByPath("/m/c.mov"), c); // the first match
}
