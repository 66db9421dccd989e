#include "DorvCore/syncdoc/ResourceMatching.h"
#include "DorvCore/syncdoc/ResourceRef.h"

#include "DorvCore/json/DotNetJson.h"
#include "DorvCore/model/MediaItem.h"

#include <gtest/gtest.h>

#include <ctime>

using namespace dorv;

namespace {

TEST(DeviceUrl, Parses) {
    // The format is lowercased, and option keys are looked up without regard to case. The empty
    // segment from "&&" is skipped, leaving four options, and a key without "=" gets an empty
    // value. "%20" decodes to a space, and the 29.97 frame rate is rounded to 30.
    auto upper = DeviceUrl::parse("FMT://DShow?Video=Cam%20Link&&draw_mouse&video_size=1920x1080&framerate=29.97");
    EXPECT_EQ(upper.format, "dshow");
    EXPECT_EQ(upper.get("VIDEO"), "Cam Link");
    EXPECT_EQ(upper.get("draw_mouse"), "");
    EXPECT_EQ(upper.options.size(), 4u);
    EXPECT_EQ(upper.requestedFormat(), (RequestedFormat{1920, 1080, 30}));

    auto bare = DeviceUrl::parse("fmt://avfoundation");
    EXPECT_EQ(bare.format, "avfoundation");
    EXPECT_TRUE(bare.options.empty());
    auto plain = DeviceUrl::parse("Cam Link 4K");
    EXPECT_EQ(plain.format, "");
    EXPECT_TRUE(plain.options.empty());

    // A malformed escape or escapes that decode to no UTF-8 leave the value as written; "+" stays.
    EXPECT_EQ(DeviceUrl::parse("fmt://x?a=50%&b=%ff%fe&c=a+b&d=%C3%A7&a=again").options,
              (std::map<std::string, std::string>{{"a", "again"}, {"b", "%ff%fe"}, {"c", "a+b"}, {"d", "\xC3\xA7"}}));
}

TEST(DeviceUrl, RequestedFormat) {
    // The rows pin exact outcomes. A size needs a lowercase "x", signs are accepted, and a width
    // that fails to parse (12a0) zeroes only the width. Odd inputs are fixed too: 1280xx720 still
    // gives 1280 by 720, while 1x2x3 gives nothing. Frame rates round to the nearest integer with
    // halves away from zero (59.5 to 60, -2.5 to -3). Leading blanks, trailing text, inf, nan and
    // out-of-range values give 0.
    const std::pair<const char *, RequestedFormat> cases[] = {
        {"fmt://x?video_size=1280x720&framerate=25", {1280, 720, 25}},
        {"fmt://x?video_size=1280X720", {0, 0, 0}},
        {"fmt://x?video_size=x720", {0, 0, 0}},
        {"fmt://x?video_size=1280xx720", {1280, 720, 0}},
        {"fmt://x?video_size=+1280x-720", {1280, -720, 0}},
        {"fmt://x?video_size=12a0x720", {0, 720, 0}},
        {"fmt://x?video_size=1x2x3", {0, 0, 0}},
        {"fmt://x?framerate= 25", {0, 0, 0}},
        {"fmt://x?framerate=25fps", {0, 0, 0}},
        {"fmt://x?framerate=59.5", {0, 0, 60}},
        {"fmt://x?framerate=-2.5", {0, 0, -3}},
        {"fmt://x?framerate=+30", {0, 0, 30}},
        {"fmt://x?framerate=inf", {0, 0, 0}},
        {"fmt://x?framerate=nan", {0, 0, 0}},
        {"fmt://x?framerate=1e300", {0, 0, 0}},
    };
    for (const auto &[text, format] : cases)
        EXPECT_EQ(DeviceUrl::parse(text).requestedFormat(), format) << text;
}

TEST(DeviceUrl, DeviceNames) {
    struct Case {
        const char *address, *label;
        std::optional<std::string> name;
    };
    // For dshow the video option is the name, unless it is an @device path; then the label is used
    // with its format suffix stripped. An empty dshow video gives no name, while avfoundation,
    // v4l2 and other formats take the name option, empty if that is absent. A plain address uses
    // the stripped label, and a blank label gives none.
    const Case cases[] = {
        {"fmt://dshow?video=Cam Link 4K", "x", "Cam Link 4K"},
        {"fmt://dshow?video=@device_pnp_\\\\?\\usb#vid", "Cam Link 4K (1920x1080@59.94)", "Cam Link 4K"},
        {"fmt://dshow?video=", "Label", std::nullopt},
        {"fmt://avfoundation?video=0x1234&name=FaceTime HD", "x", "FaceTime HD"},
        {"fmt://avfoundation?video=", "x", ""},
        {"fmt://avfoundation", "x", std::nullopt},
        {"fmt://v4l2?video=usb-0000:00:14.0-1&name=C920", "x", "C920"},
        {"fmt://other?name=N", "x", "N"},
        {"Cam Link 4K", "Cam Link 4K (1920x1080)", "Cam Link 4K"},
        {"Cam", " \t", std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(DeviceUrl::parse(c.address).deviceName(c.label), c.name) << c.address;
}

TEST(DeviceUrl, SuffixScreensAndScopes) {
    // Only a trailing " (WxH)" or " (WxH@rate)" with a lowercase x is stripped, including a comma
    // in the rate and a no-break space before it. An uppercase X, an empty rate or a missing width
    // leave the text as it is. Surrounding blanks are trimmed.
    const std::pair<const char *, const char *> suffixes[] = {
        {"Cam Link 4K (1920x1080)", "Cam Link 4K"},
        {"Cam Link 4K\xC2\xA0(1920x1080@29,97)  ", "Cam Link 4K"},
        {"Cam (1920X1080)", "Cam (1920X1080)"},
        {"Cam (1920x1080@)", "Cam (1920x1080@)"},
        {"Cam (x1080)", "Cam (x1080)"},
        {"(1280x720)", ""},
        {"  Cam  ", "Cam"},
    };
    for (const auto &[text, stripped] : suffixes)
        EXPECT_EQ(DeviceUrl::stripFormatSuffix(text), stripped) << text;

    // The arguments appear in the address as offset_x, offset_y, video_size and framerate, and
    // false becomes draw_mouse=0.
    EXPECT_EQ(DeviceUrl::screenUrl(1920, 0, 1920, 1080, 60, false),
              "fmt://gdigrab?url=desktop&framerate=60&offset_x=1920&offset_y=0&video_size=1920x1080&draw_mouse=0");
    // isScreen compares the format without regard to case and needs the whole name gdigrab.
    EXPECT_TRUE(DeviceUrl::isScreen("FMT://GDIGRAB?url=desktop"));
    EXPECT_FALSE(DeviceUrl::isScreen("fmt://gdi"));

    const Uuid item = *Uuid::parse("6F9619FF-8B86-D011-B42D-00C04FC964FF");
    const Uuid layer = *Uuid::parse("0b7e2a48-2d51-4b5f-9a6e-4c7f6a1f2e3d");
    // The scope joins the kind name, the lowercase item id, the layer id and a fourth field with
    // "|", leaving absent parts empty.
    EXPECT_EQ((ResourceRef{ResourceKind::capture, item, {}, {}, "", "", ""}.scope()),
              "Capture|6f9619ff-8b86-d011-b42d-00c04fc964ff||");
    EXPECT_EQ((ResourceRef{ResourceKind::ndi, item, layer, {}, "", "", ""}.scope()),
              "Ndi|6f9619ff-8b86-d011-b42d-00c04fc964ff|0b7e2a48-2d51-4b5f-9a6e-4c7f6a1f2e3d|");

    EXPECT_EQ(ResourceRef::kindOfItem(*MediaItem::fromNdi("PC")), ResourceKind::ndi);
    EXPECT_EQ(ResourceRef::kindOfItem(*MediaItem::fromScreen(1, 0, 0, 1920, 1080, 30, true)), ResourceKind::screen);
    EXPECT_EQ(ResourceRef::kindOfItem(*MediaItem::fromCapture("fmt://v4l2?video=a", "Cam")), ResourceKind::capture);
}

TEST(ResourceMatcher, Normalize) {
    // Names are lowercased, non-ASCII letters included, and runs of blanks (tabs and no-break
    // spaces too) become one space. A "N- " numbering inside parentheses is dropped, even with a
    // non-Latin digit. A trailing "#N" or "(N)" is removed, but a lone "#" stays.
    const std::pair<const char *, const char *> cases[] = {
        {"  Cam   Link\t4K ", "cam link 4k"},
        {"Microfone (2- USB Audio)", "microfone (usb audio)"},
        {"Microfone (USB Audio) #2", "microfone (usb audio)"},
        {"HD Pro Webcam C920 (3)", "hd pro webcam c920"},
        {"C\xC3\x82MERA\xC2\xA0 Frontal", "c\xC3\xA2mera frontal"},
        {"Linha (\xD9\xA2- Entrada)", "linha (entrada)"},
        {"Cam #", "cam #"},
        {"(1)", ""},
    };
    for (const auto &[name, normal] : cases)
        EXPECT_EQ(ResourceMatcher::normalize(name), normal) << name;
}

LocalResources offer() {
    // Twin and "twin %232" normalize to the same name once "%23" decodes to "#" and the "#2" is
    // dropped, so a lookup by that name is ambiguous. The second capture device is the only one
    // that offers formats.
    LocalResources local;
    local.captures = {
        {"FaceTime HD", "fmt://avfoundation?video=0x8020&name=FaceTime HD", {}},
        {"Cam Link 4K",
         "fmt://dshow?video=Cam Link 4K",
         {{1280, 720, 60, "fmt://dshow?video=Cam Link 4K&video_size=1280x720&framerate=60"},
          {1920, 1080, 30, "fmt://dshow?video=Cam Link 4K&video_size=1920x1080&framerate=30"},
          {1920, 1080, 60, "fmt://dshow?video=Cam Link 4K&video_size=1920x1080&framerate=60"}}},
        {"C920", "fmt://v4l2?video=usb-046d-c920&name=C920", {}},
        {"Twin", "fmt://v4l2?video=t1&name=Twin", {}},
        {"twin #2", "fmt://v4l2?video=t2&name=twin %232", {}},
    };
    local.screens = {{1, 0, 0, 1920, 1080}, {2, 1920, 0, 2560, 1440}};
    local.ndiSources = {"PC (Saida)"};
    local.audioInputs = {"Microfone (USB Audio)", "Linha", "Linha #2"};
    return local;
}

// Refs built here have a nil item id and no layer, so only the kind, the remote address and the
// label matter.
ResourceRef ref(ResourceKind kind, std::string remote, std::string label = "") {
    return ResourceRef{kind, Uuid(), std::nullopt, std::nullopt, std::move(remote), std::move(label), "Item"};
}

TEST(ResourceMatcher, MatchesByKind) {
    const LocalResources local = offer();
    using S = ResourceState;
    struct Case {
        ResourceRef ref;
        ResourceResolution expected;
    };
    // This is the address built for local screen 2 when the master's address sets neither a frame
    // rate nor the mouse: framerate 30 and draw_mouse=1. A row below shows a given framerate of 50
    // and draw_mouse=0 carried over instead.
    const std::string screen2 =
        "fmt://gdigrab?url=desktop&framerate=30&offset_x=1920&offset_y=0&video_size=2560x1440&draw_mouse=1";
    // The same stable identifier gives same, whatever the names say: the avfoundation video id,
    // the dshow video compared without case, or the v4l2 video. A name match gives mapped, using
    // the offered format of the requested size with the rounded rate: 59.94 picks the 60 entry and
    // 24 picks the 30 entry. When that size is not offered, the plain address is used.
    const Case cases[] = {
        // Same device by its stable identifier, whatever the display names say.
        {ref(ResourceKind::capture, "fmt://avfoundation?video=0x8020&name=Other"),
         {S::same, "fmt://avfoundation?video=0x8020&name=Other"}},
        {ref(ResourceKind::capture, "fmt://dshow?video=CAM LINK 4k"), {S::same, "fmt://dshow?video=CAM LINK 4k"}},
        {ref(ResourceKind::capture, "fmt://v4l2?video=usb-046d-c920&name=x"),
         {S::same, "fmt://v4l2?video=usb-046d-c920&name=x"}},
        // By name, in the requested format when offered.
        {ref(ResourceKind::capture, "fmt://avfoundation?video=9&name=Cam Link 4K&video_size=1920x1080&framerate=59.94"),
         {S::mapped, "fmt://dshow?video=Cam Link 4K&video_size=1920x1080&framerate=60"}},
        {ref(ResourceKind::capture, "fmt://avfoundation?video=9&name=Cam Link 4K&video_size=1920x1080&framerate=24"),
         {S::mapped, "fmt://dshow?video=Cam Link 4K&video_size=1920x1080&framerate=30"}},
        {ref(ResourceKind::capture, "fmt://avfoundation?video=9&name=Cam Link 4K&video_size=640x480"),
         {S::mapped, "fmt://dshow?video=Cam Link 4K"}},
        {ref(ResourceKind::capture, "fmt://dshow?video=@device_pnp_x", "HD Pro Webcam C920 (2)"), {S::unresolved, {}}},
        {ref(ResourceKind::capture, "fmt://dshow?video=@device_pnp_x", "C920 (1920x1080)"),
         {S::mapped, "fmt://v4l2?video=usb-046d-c920&name=C920"}},
        {ref(ResourceKind::capture, "fmt://avfoundation?video=7&name=Twin"), {S::unresolved, {}}}, // two locals match
        {ref(ResourceKind::capture, "fmt://avfoundation?video=7&name=%20"), {S::unresolved, {}}},
        // Screens by number and size.
        {ref(ResourceKind::screen, "fmt://gdigrab?url=desktop&offset_x=0", "Monitor 2"), {S::mapped, screen2}},
        {ref(ResourceKind::screen, screen2, "monitor\xC2\xA0 2"), {S::same, screen2}},
        {ref(ResourceKind::screen, "fmt://gdigrab?video_size=1920x1080", "Monitor 2"), {S::unresolved, {}}},
        {ref(ResourceKind::screen, "fmt://gdigrab?draw_mouse=0&framerate=50", "Tela (Monitor 1)"),
         {S::mapped, "fmt://gdigrab?url=desktop&framerate=50&offset_x=0&offset_y=0&video_size=1920x1080&draw_mouse=0"}},
        {ref(ResourceKind::screen, "fmt://gdigrab", "Monitor 3"), {S::unresolved, {}}},
        {ref(ResourceKind::screen, "fmt://gdigrab", "Monitor"), {S::unresolved, {}}},
        {ref(ResourceKind::screen, "fmt://gdigrab", "Monitor 99999999999999999999"), {S::unresolved, {}}},
        // NDI sources stay as the master named them when not seen here.
        {ref(ResourceKind::ndi, "pc (SAIDA)"), {S::same, "pc (SAIDA)"}},
        {ref(ResourceKind::ndi, "Outro"), {S::kept, "Outro"}},
        // Audio devices exactly, then by normalized name.
        {ref(ResourceKind::audioInput, "Linha"), {S::same, "Linha"}},
        {ref(ResourceKind::audioInput, "Microfone (3- USB Audio)"), {S::mapped, "Microfone (USB Audio)"}},
        {ref(ResourceKind::audioInput, "LINHA (2)"), {S::unresolved, {}}},
        {ref(ResourceKind::audioInput, "Nada"), {S::unresolved, {}}},
    };
    // Other rows cover ambiguity and screens. A normalized label that matches no device, or two of
    // them (Twin, or LINHA (2) against Linha and Linha #2), is unresolved. A screen is chosen by
    // the number in its label; it is unresolved when that screen is missing, the number is absent
    // or overflows, or its size differs from the master's. ndi names compare without case, and
    // unseen ones are kept.
    for (const auto &c : cases)
        EXPECT_EQ(ResourceMatcher::match(c.ref, local), c.expected) << c.ref.remote << " / " << c.ref.label;

    // Two dshow addresses that both lack "video" are the same device.
    LocalResources bare;
    bare.captures = {{"X", "fmt://dshow", {}}};
    // Two dshow addresses that both lack a video option still count as the same device.
    EXPECT_EQ(ResourceMatcher::match(ref(ResourceKind::capture, "fmt://dshow?name=y"), bare).state, S::same);
}

TEST(ResourceMatcher, Options) {
    const LocalResources local = offer();
    // There is one option per local screen. Each keeps the draw_mouse=0 from the master's address
    // and uses the default frame rate of 30.
    auto screens = ResourceMatcher::options(ref(ResourceKind::screen, "fmt://gdigrab?draw_mouse=0"), local);
    ASSERT_EQ(screens.size(), 2u);
    EXPECT_EQ(screens[1].label, "Tela: Monitor 2 (2560x1440)");
    EXPECT_EQ(screens[1].value,
              "fmt://gdigrab?url=desktop&framerate=30&offset_x=1920&offset_y=0&video_size=2560x1440&draw_mouse=0");
    // There is one option per capture device, five in all. The device that offers formats uses its
    // 1280x720 entry, matching the requested size.
    auto captures = ResourceMatcher::options(ref(ResourceKind::capture, "fmt://x?video_size=1280x720"), local);
    ASSERT_EQ(captures.size(), 5u);
    EXPECT_EQ(captures[1], (ResourceOption{"fmt://dshow?video=Cam Link 4K&video_size=1280x720&framerate=60",
                                           "Captura: Cam Link 4K"}));
    EXPECT_EQ(ResourceMatcher::options(ref(ResourceKind::ndi, "x"), local),
              (std::vector<ResourceOption>{{"PC (Saida)", "NDI: PC (Saida)"}}));
    EXPECT_EQ(ResourceMatcher::options(ref(ResourceKind::audioInput, "x"), local)[1],
              (ResourceOption{"Linha", "Linha"}));
}

TEST(ResourceResolver, ExactBindingsWinOverGeneralOnesWhereverTheyStand) {
    const LocalResources local = offer();
    const Uuid item = Uuid::random();
    const Uuid layer = Uuid::random();
    ResourceRef use{
        ResourceKind::capture, item, layer, std::nullopt, "fmt://avfoundation?video=1&name=Cam Link 4K", "", ""};
    ResourceRef other = use;
    other.itemId = Uuid::random();
    ResourceRef otherLayer = use;
    otherLayer.layerId.reset();

    // This binding has no item id. The other and otherLayer lookups show it applies to every use
    // of its kind and remote text, whatever their item or layer.
    auto general =
        ResourceBinding::make(ResourceKind::capture, {}, Uuid::random(), {}, use.remote, {}, BindingChoice::noInput);
    auto exact = ResourceBinding::make(ResourceKind::capture, item, layer, {}, use.remote,
                                       std::string("fmt://v4l2?video=z"), BindingChoice::map);
    // The exact binding is listed second and still decides for the use it names.
    std::vector<ResourceBinding> bindings{general, exact};
    using S = ResourceState;
    EXPECT_EQ(ResourceResolver::resolve(use, bindings, local), (ResourceResolution{S::mapped, "fmt://v4l2?video=z"}));
    EXPECT_EQ(ResourceResolver::resolve(other, bindings, local).state, S::noInput);
    EXPECT_EQ(ResourceResolver::resolve(otherLayer, bindings, local).state, S::noInput);
    // Another kind or another remote text is not bound: the automatic match decides.
    ResourceRef screen = use;
    screen.kind = ResourceKind::screen;
    // The screen ref does not match the capture binding, and automatically matching a capture
    // address as a screen finds nothing.
    EXPECT_EQ(ResourceResolver::resolve(screen, bindings, local).state, S::unresolved);
    ResourceRef named = use;
    named.remote += "&x=1";
    // With different remote text no binding applies, and the device name in the address maps
    // automatically.
    EXPECT_EQ(ResourceResolver::resolve(named, bindings, local).state, S::mapped);

    auto keep = ResourceBinding::make(ResourceKind::capture, {}, {}, {}, use.remote, {}, BindingChoice::keep);
    auto mapEmpty = ResourceBinding::make(ResourceKind::capture, item, layer, {}, use.remote, {}, BindingChoice::map);
    EXPECT_EQ(ResourceResolver::resolve(other, {keep}, local), (ResourceResolution{S::kept, use.remote}));
    // keep returns the master's remote text. map with no local value resolves to mapped with no
    // address.
    EXPECT_EQ(ResourceResolver::resolve(use, {mapEmpty}, local), (ResourceResolution{S::mapped, std::nullopt}));
}

TEST(ResourceBinding, Json) {
    auto binding = ResourceBinding::make(ResourceKind::audioInput, {}, {}, {}, "Mic", {}, BindingChoice::noInput);
    binding.decidedAt = 1714588200;
    // Absent ids and local are omitted, kind and choice are written as names, and a whole-second
    // time is written without a fraction.
    EXPECT_EQ(
        DotNetJson::encodeRecord(binding, false, true),
        R"({"Kind":"AudioInput","Remote":"Mic","Choice":"NoInput","DecidedAt":"2024-05-01T18:30:00\u002B00:00"})");
    binding.itemId = *Uuid::parse("6F9619FF-8B86-D011-B42D-00C04FC964FF");
    binding.local = "Linha";
    auto back = DotNetJson::decodeRecord<ResourceBinding>(DotNetJson::encodeRecord(binding, false, true));
    EXPECT_EQ(back, binding);

    // The one second taken off allows for std::time's whole-second resolution.
    const double before = double(std::time(nullptr)) - 1;
    // Decoding is lenient. The kind's case is ignored and braces around a Uuid are accepted. An
    // unparseable layer id is dropped, a numeric Remote reads as empty and a numeric Choice reads
    // as keep. An unreadable DecidedAt is replaced by the current time.
    auto odd = DotNetJson::decodeRecord<ResourceBinding>(
        R"({"Kind":"screen","ItemId":"{6f9619ff-8b86-d011-b42d-00c04fc964ff}","LayerId":"x","Remote":3,"Choice":2,"DecidedAt":"ontem"})");
    EXPECT_EQ(odd.kind, ResourceKind::screen);
    EXPECT_EQ(odd.itemId, binding.itemId);
    EXPECT_FALSE(odd.layerId);
    EXPECT_EQ(odd.remote, "");
    EXPECT_EQ(odd.choice, BindingChoice::keep);
    EXPECT_GE(odd.decidedAt, before);
    EXPECT_THROW(DotNetJson::decodeRecord<ResourceBinding>("[]"), JsonDecodeError);
}

} // namespace
