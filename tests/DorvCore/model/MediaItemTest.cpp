/*
 * Unit tests for MediaItem. They cover the default state, the trim arithmetic in
 * effectiveDuration, and the factories that build items from files, screens, capture devices, NDI
 * sources, colours, test patterns and composites. They also check the predicates that the
 * factories' results must satisfy. Each test builds its own items, so no state carries over
 * between tests.
 */
#include "DorvCore/model/MediaItem.h"

#include <gtest/gtest.h>

using namespace dorv;

// A default item is a file with an empty path and name, a cut transition and no layers, yet it
// already holds a non-nil id, so its identity does not wait on a path.
TEST(MediaItem, FreshItemIsAnUnprobedFile) {
    MediaItem item;
    EXPECT_EQ(item.kind, MediaKind::file);
    EXPECT_TRUE(item.path.empty());
    EXPECT_TRUE(item.name.empty());
    EXPECT_EQ(item.nextTransition, TransitionKind::cut);
    EXPECT_TRUE(item.layers.empty());
    EXPECT_FALSE(item.geometry);
    EXPECT_FALSE(item.isAdjusted());
    EXPECT_EQ(item.resolution(), "");
    EXPECT_EQ(item.effectiveDuration(), 0);
    EXPECT_FALSE(item.id.isNil());
}

// For file items an outPoint of zero or past the duration counts as the end, so {10,2,12} and
// {10,2,0} both play 10-2=8. An inPoint at or past the end, or an out before the in, gives 0
// rather than a negative value. Audio with out -1 plays the full 10, and capture and ndi items
// report 0 whatever their trim points.
TEST(MediaItem, EffectiveDurationPlaysBetweenTrimPoints) {
    struct Case {
        MediaKind kind;
        double duration, in, out, expected;
    } cases[] = {
        {MediaKind::file, 10, 2, 8, 6},    {MediaKind::file, 10, 0, 12, 10},  {MediaKind::file, 10, 0, 8, 8},
        {MediaKind::file, 10, 2, 12, 8},   {MediaKind::file, 10, 2, 0, 8},    {MediaKind::file, 10, 11, 0, 0},
        {MediaKind::file, 10, 8, 8, 0},    {MediaKind::file, 10, 9, 5, 0},    {MediaKind::file, 0, 0, 0, 0},
        {MediaKind::audio, 10, 0, -1, 10}, {MediaKind::capture, 10, 0, 0, 0}, {MediaKind::ndi, 10, 2, 8, 0},
    };
    for (const auto &c : cases) {
        MediaItem item;
        item.kind = c.kind;
        item.duration = c.duration;
        item.inPoint = c.in;
        item.outPoint = c.out;
        EXPECT_EQ(item.effectiveDuration(), c.expected) << c.duration << " " << c.in << " " << c.out;
        // isTrimmed looks only at in>0 or out>0, whatever the kind or range, so the ndi case 2..8
        // counts as trimmed even though it plays 0.
        EXPECT_EQ(item.isTrimmed(), c.in > 0 || c.out > 0);
    }
}

// The kind comes from the extension, read case-insensitively, and the name is the last path
// component minus only its final extension. Both '/' and '\' separate components, so a dot in a
// directory ("/shows.png/clip") is no extension. Unknown or missing extensions give
// MediaKind::file.
TEST(MediaItem, FromFileChoosesKindByExtensionAndNamesAfterTheFile) {
    struct Case {
        const char *path;
        MediaKind kind;
        const char *name;
    } cases[] = {
        {"/shows/Logo.PNG", MediaKind::image, "Logo"},
        {"/shows/trilha.FLAC", MediaKind::audio, "trilha"},
        {"/shows/abertura", MediaKind::file, "abertura"},
        {"C:\\Shows\\abertura.mov", MediaKind::file, "abertura"},
        {"/shows/foto.final.jpeg", MediaKind::image, "foto.final"},
        {"/shows.png/clip", MediaKind::file, "clip"},
    };
    for (const auto &c : cases) {
        auto item = MediaItem::fromFile(c.path);
        EXPECT_EQ(item->kind, c.kind) << c.path;
        EXPECT_EQ(item->name, c.name) << c.path;
        EXPECT_EQ(item->path, c.path);
    }
    // fileExtension lowercases and keeps the dot; a trailing dot with nothing after it, or a dot
    // only in a directory, gives an empty string.
    EXPECT_EQ(MediaItem::fileExtension("/a/FOTO.JPG"), ".jpg");
    EXPECT_EQ(MediaItem::fileExtension("/a/b."), "");
    EXPECT_EQ(MediaItem::fileExtension("/a.b/c"), "");
}

// The rectangle, frame rate and cursor flag go into the gdigrab URL stored as path, while the
// first argument shows up only in the display name; negative offsets are written with their minus
// sign.
TEST(MediaItem, ScreenItemsCarryTheSharedAddress) {
    auto screen = MediaItem::fromScreen(2, 1920, 0, 1280, 720, 30, true);
    EXPECT_EQ(screen->path,
              "fmt://gdigrab?url=desktop&framerate=30&offset_x=1920&offset_y=0&video_size=1280x720&draw_mouse=1");
    EXPECT_EQ(screen->name, "Tela: Monitor 2");
    EXPECT_EQ(screen->kind, MediaKind::capture);
    EXPECT_EQ(screen->resolution(), "1280x720");
    EXPECT_TRUE(screen->isScreen());
    EXPECT_TRUE(screen->isLive());
    // isScreen matches the scheme and device case-insensitively, and a capture item on another
    // device is not a screen.
    screen->path = "FMT://GDIGRAB?url=desktop";
    EXPECT_TRUE(screen->isScreen());
    auto negative = MediaItem::fromScreen(1, -1280, -200, 1280, 1024, 60, false);
    EXPECT_EQ(negative->path, "fmt://gdigrab?url=desktop&framerate=60&offset_x=-1280&offset_y=-200&video_size="
                              "1280x1024&draw_mouse=0");
    EXPECT_FALSE(MediaItem::fromCapture("fmt://v4l2?device=/dev/video0", "Camera")->isScreen());
    // An NDI source name, with its spaces, parentheses and non-ASCII letters, is used verbatim as
    // both path and name.
    auto ndi = MediaItem::fromNdi("PC (Saída)");
    EXPECT_EQ(ndi->path, "PC (Saída)");
    EXPECT_EQ(ndi->name, "PC (Saída)");
}

// A generator is a composite with a single colour or pattern layer, and isTestCard also looks at
// that layer's source. The optional name argument replaces only the item name; the layer keeps its
// generated "Cor #..." name.
TEST(MediaItem, GeneratorsAreSingleColourOrPatternComposites) {
    auto red = MediaItem::fromSolidColor("#FF0000");
    EXPECT_EQ(red->name, "Cor #FF0000");
    ASSERT_EQ(red->layers.size(), 1u);
    EXPECT_EQ(red->layers[0]->get(&LayerData::source), "#FF0000");
    EXPECT_TRUE(red->isGenerator());
    EXPECT_FALSE(red->isTestCard());

    auto named = MediaItem::fromSolidColor("#FF0000", "Fundo");
    EXPECT_EQ(named->name, "Fundo");
    EXPECT_EQ(named->layers[0]->get(&LayerData::name), "Cor #FF0000");
    EXPECT_EQ(named->layers[0]->get(&LayerData::kind), LayerSourceKind::color);

    auto bars = MediaItem::fromTestPattern();
    EXPECT_EQ(bars->name, "Barras de teste");
    EXPECT_EQ(bars->layers[0]->get(&LayerData::name), "Padrão de teste");
    EXPECT_TRUE(bars->isGenerator());
    EXPECT_FALSE(bars->isTestCard());

    auto card = MediaItem::fromTestCard();
    EXPECT_EQ(card->name, "Cartão de teste");
    EXPECT_TRUE(card->isTestCard());
    EXPECT_EQ(MediaItem::fromTestCard("Parede")->name, "Parede");

    // Overwriting the card layer's source is enough to clear isTestCard, so the check reads the
    // layer, not the item name.
    card->layers[0]->set(&LayerData::source, std::string("Card"));
    EXPECT_FALSE(card->isTestCard());

    // A second layer disqualifies an item as a generator, and a lone text layer is neither a
    // generator nor a test card.
    auto two = MediaItem::fromSolidColor("#000000");
    two->layers.push_back(std::make_shared<CompositeLayer>());
    EXPECT_FALSE(two->isGenerator());
    auto text = MediaItem::fromComposite("Texto");
    text->layers.push_back(
        std::make_shared<CompositeLayer>([](LayerData &d) { d.kind = LayerSourceKind::text, d.source = "card"; }));
    EXPECT_FALSE(text->isGenerator());
    EXPECT_FALSE(text->isTestCard());
}

// Each call draws a fresh id and a path of the 10-character "composite:" prefix plus 32 lowercase
// hex digits, so equal names never collide; the hex scan starts at index 10, right after the
// prefix.
TEST(MediaItem, CompositesGetFreshPathsAndIds) {
    auto a = MediaItem::fromComposite("Virtual");
    auto b = MediaItem::fromComposite("Virtual");
    EXPECT_NE(a->path, b->path);
    EXPECT_NE(a->id, b->id);
    EXPECT_TRUE(a->layers.empty());
    ASSERT_EQ(a->path.size(), 10u + 32u);
    EXPECT_TRUE(a->path.starts_with("composite:"));
    EXPECT_EQ(a->path.find_first_not_of("0123456789abcdef", 10), std::string::npos);
}
