/*
 * Tests EncodingSettings and its StreamSettings destinations as read and written through
 * DotNetJson. Reading is tolerant field by field: wrong types and unparsable values fall back to
 * defaults, numeric strings are accepted, and bad list entries are dropped and counted.
 * normalize() then makes exactly three destinations, names unnamed ones by position and moves the
 * older single-stream fields into the first slot. The remaining tests cover the derived Target and
 * IsConfigured values, key order on write, deep copies, matching a destination to a service
 * preset, and sizing and fitting the output frame.
 */
#include "DorvCore/model/EncodingSettings.h"

#include "DorvCore/json/DotNetJson.h"
#include "JsonKeyOrder.h"

#include <gtest/gtest.h>

using namespace dorv;

namespace {

// Both helpers decode one whole JSON text into one record.
EncodingSettings read(const std::string &text) {
    return DotNetJson::decodeRecord<EncodingSettings>(text);
}
StreamSettings readStream(const std::string &text) {
    return DotNetJson::decodeRecord<StreamSettings>(text);
}

} // namespace

TEST(EncodingSettingsTest, AnEmptyStreamObjectReadsAsTheDefaultDestination) {
    // An empty object yields every default, including the first destination's name and the master
    // audio bus.
    StreamSettings s = readStream("{}");
    EXPECT_EQ(s.name, "Stream 1");
    EXPECT_TRUE(s.enabled);
    EXPECT_EQ(s.service, "Mux");
    EXPECT_EQ(s.url, StreamSettings::muxUrl);
    EXPECT_EQ(s.key, "");
    EXPECT_EQ(s.bitrateKbps, 4500);
    EXPECT_EQ(s.audioBus, AudioBusId::master);
    EXPECT_FALSE(s.networkAdapter);
    EXPECT_FALSE(s.networkAdapterName);

    // Written output adds the derived IsConfigured and Target keys and leaves out the adapter keys
    // while they are empty, even with the third flag off, which elsewhere keeps null keys.
    Json tree = DotNetJson::parse(DotNetJson::encodeRecord(s, false, false));
    EXPECT_EQ(tree["IsConfigured"], false);
    EXPECT_EQ(tree["Target"], StreamSettings::muxUrl);
    EXPECT_FALSE(tree.contains("NetworkAdapter"));
    EXPECT_FALSE(tree.contains("NetworkAdapterName"));
    // A JSON string instead of an object throws rather than falling back.
    EXPECT_THROW(readStream("\"x\""), JsonDecodeError);
}

TEST(EncodingSettingsTest, StreamFieldsFallBackOnTheirOwn) {
    struct Case {
        const char *json;
        std::int64_t bitrate;
        AudioBusId bus;
    };
    // Each field falls back alone: "6000" parses, 2500.9 truncates to 2500, "fast" reverts to 4500
    // while the bus separately reverts to master for "Z"; a bus given as the number 2 selects b,
    // and bus letters match without case.
    const Case cases[] = {
        {R"({"BitrateKbps":"6000"})", 6000, AudioBusId::master},
        {R"({"BitrateKbps":2500.9})", 2500, AudioBusId::master},
        {R"({"BitrateKbps":"fast","AudioBus":"Z"})", 4500, AudioBusId::master},
        {R"({"AudioBus":2})", 4500, AudioBusId::b},
        {R"({"AudioBus":"c"})", 4500, AudioBusId::c},
    };
    for (const auto &c : cases) {
        StreamSettings s = readStream(c.json);
        EXPECT_EQ(s.bitrateKbps, c.bitrate) << c.json;
        EXPECT_EQ(s.audioBus, c.bus) << c.json;
    }
    // Wrong types reset name, enabled, url and key to their defaults while string adapter values
    // are kept; IsConfigured and Target in the input are ignored, so the empty key leaves the
    // destination unconfigured.
    StreamSettings typed = readStream(R"({"Name":1,"Enabled":"no","Url":null,"Key":false,"NetworkAdapter":"eth0",
        "NetworkAdapterName":"Cabo","IsConfigured":true,"Target":"x"})");
    EXPECT_EQ(typed.name, "Stream 1");
    EXPECT_TRUE(typed.enabled);
    EXPECT_EQ(typed.url, StreamSettings::muxUrl);
    EXPECT_EQ(typed.key, "");
    EXPECT_EQ(typed.networkAdapter, "eth0");
    EXPECT_EQ(typed.networkAdapterName, "Cabo");
    EXPECT_FALSE(typed.isConfigured());
}

TEST(EncodingSettingsTest, TargetAndConfiguration) {
    StreamSettings s;
    // Target trims trailing slashes from the url and whitespace around the key, then joins them
    // with one slash; a blank key yields the bare url and leaves the destination unconfigured, as
    // does a blank url.
    s.url = "rtmp://example.test/live///";
    s.key = "  abc123\t";
    EXPECT_EQ(s.target(), "rtmp://example.test/live/abc123");
    EXPECT_TRUE(s.isConfigured());
    s.key = " \t";
    EXPECT_EQ(s.target(), "rtmp://example.test/live");
    EXPECT_FALSE(s.isConfigured());
    s.key = "k";
    s.url = "  ";
    EXPECT_FALSE(s.isConfigured());

    // A fresh set has no destinations and the three normalized defaults have no key, so neither
    // counts as configured.
    EncodingSettings e;
    EXPECT_FALSE(e.hasConfiguredStream());
    e.normalize();
    EXPECT_FALSE(e.hasConfiguredStream());
    // Once a destination holds a key the set reports a configured stream, even though that
    // destination is disabled and has an empty url.
    e.streams[2].key = "k";
    e.streams[2].url = "";
    e.streams[2].enabled = false;
    EXPECT_TRUE(e.hasConfiguredStream());
}

TEST(EncodingSettingsTest, NormalizeGivesThreeDefaultDestinations) {
    EncodingSettings e;
    e.normalize();
    ASSERT_EQ(e.streams.size(), 3u);
    // Missing slots are filled with defaults whose audio buses go master, a, b by position.
    const AudioBusId buses[] = {AudioBusId::master, AudioBusId::a, AudioBusId::b};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(e.streams[i].name, "Stream " + std::to_string(i + 1));
        EXPECT_EQ(e.streams[i].audioBus, buses[i]);
        EXPECT_EQ(e.streams[i].service, "Mux");
        EXPECT_EQ(e.streams[i].url, StreamSettings::muxUrl);
        EXPECT_EQ(e.streams[i].bitrateKbps, 4500);
        EXPECT_TRUE(e.streams[i].enabled);
    }

    // Lists longer than three are cut to the first three, and a blank name such as "  " is
    // replaced by its positional name.
    EncodingSettings many = read(R"({"Streams":[{"Name":"A"},{"Name":"  "},{"Name":"C"},{"Name":"D"},{"Name":"E"}]})");
    many.normalize();
    ASSERT_EQ(many.streams.size(), 3u);
    EXPECT_EQ(many.streams[0].name, "A");
    EXPECT_EQ(many.streams[1].name, "Stream 2");
    EXPECT_EQ(many.streams[2].name, "C");
}

TEST(EncodingSettingsTest, NormalizeMigratesTheOlderSingleStreamLayout) {
    // The old single-key layout moves into slot 0 with the YouTube preset, slots 1 and 2 get
    // defaults, and the old fields are cleared.
    EncodingSettings old = read(R"({"StreamKey":"abc"})");
    old.normalize();
    ASSERT_EQ(old.streams.size(), 3u);
    EXPECT_EQ(old.streams[0].name, "Stream 1");
    EXPECT_EQ(old.streams[0].service, "YouTube");
    EXPECT_EQ(old.streams[0].url, StreamSettings::youTubeUrl);
    EXPECT_EQ(old.streams[0].key, "abc");
    EXPECT_EQ(old.streams[0].bitrateKbps, 4500);
    EXPECT_EQ(old.streams[1].name, "Stream 2");
    EXPECT_EQ(old.streams[1].audioBus, AudioBusId::a);
    EXPECT_EQ(old.streams[2].audioBus, AudioBusId::b);
    EXPECT_EQ(old.streams[2].service, "Mux");
    EXPECT_FALSE(old.streamKey);

    // Cleared old fields are still written as nulls unless the third encodeRecord flag skips them.
    Json withNulls = DotNetJson::parse(DotNetJson::encodeRecord(old, false, false));
    for (const char *key : {"StreamService", "StreamUrl", "StreamKey", "StreamBitrateKbps"})
        EXPECT_TRUE(withNulls[key].is_null()) << key;
    Json skipped = DotNetJson::parse(DotNetJson::encodeRecord(old, false, true));
    for (const char *key : {"StreamService", "StreamUrl", "StreamKey", "StreamBitrateKbps"})
        EXPECT_FALSE(skipped.contains(key)) << key;

    // An untouched old YouTube default ends on the current default preset.
    EncodingSettings url = read(std::string(R"({"StreamUrl":")") + std::string(StreamSettings::youTubeUrl) + "\"}");
    url.normalize();
    EXPECT_EQ(url.streams[0].service, "Mux");
    EXPECT_EQ(url.streams[0].url, StreamSettings::muxUrl);

    // When all four old fields are set, service, url and bit rate carry over as given.
    EncodingSettings full = read(R"({"StreamService":"Twitch","StreamUrl":"rtmp://x/app","StreamKey":"k",
        "StreamBitrateKbps":6000})");
    full.normalize();
    EXPECT_EQ(full.streams[0].service, "Twitch");
    EXPECT_EQ(full.streams[0].url, "rtmp://x/app");
    EXPECT_EQ(full.streams[0].bitrateKbps, 6000);

    // Existing destinations are never replaced by the older fields.
    EncodingSettings both = read(R"({"Streams":[{"Key":"new"}],"StreamKey":"old"})");
    // With a Streams list present the old key goes nowhere: slot 0 keeps "new" and the padded slot
    // 1 stays empty.
    both.normalize();
    EXPECT_EQ(both.streams[0].key, "new");
    EXPECT_EQ(both.streams[1].key, "");
}

// A non-object entry such as 5 is dropped and counted in droppedOnRead while its neighbours keep
// their order; a Streams value that is not an array gives an empty list.
TEST(EncodingSettingsTest, KeepsTheReadableDestinationsOfADamagedList) {
    EncodingSettings e = read(R"({"Streams":[{"Name":"Palco","Key":"k1"},5,{"Name":"Igreja","Key":"k2"}]})");
    ASSERT_EQ(e.streams.size(), 2u);
    EXPECT_EQ(e.streams[0].key, "k1");
    EXPECT_EQ(e.streams[1].name, "Igreja");
    EXPECT_EQ(e.droppedOnRead, 1);
    EXPECT_TRUE(read(R"({"Streams":{"Name":"x"}})").streams.empty());
}

// A destination of a project stored without a name is named by its place, and saved so; a named one, and
// one read on its own, keep their names.
TEST(EncodingSettingsTest, UnnamedDestinationsOfAListAreNumbered) {
    // Null or non-string names count as unnamed and duplicate names are kept. In the last case the
    // dropped 5 shifts the keyed entry to index 0, so it becomes "Stream 1". again is not
    // normalized, so "Stream 2" and "Stream 3" there can only come from the saved text.
    const struct {
        const char *json;
        std::vector<std::string> names;
    } cases[] = {
        {R"({"Streams":[{},{},{}]})", {"Stream 1", "Stream 2", "Stream 3"}},
        {R"({"Streams":[{"Name":"Palco"},{"Name":null},{"Name":7}]})", {"Palco", "Stream 2", "Stream 3"}},
        {R"({"Streams":[{"Name":"Stream 1"},{"Name":"Stream 1"}]})", {"Stream 1", "Stream 1", "Stream 3"}},
        {R"({"Streams":[5,{"Key":"k"},{}]})", {"Stream 1", "Stream 2", "Stream 3"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.json);
        EncodingSettings e = read(c.json);
        e.normalize();
        ASSERT_EQ(e.streams.size(), 3u);
        EncodingSettings again = read(DotNetJson::encodeRecord(e, false, false));
        for (std::size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(e.streams[i].name, c.names[i]);
            EXPECT_EQ(again.streams[i].name, c.names[i]);
        }
    }
}

TEST(EncodingSettingsTest, ReadsTheEncodingObjectTolerantly) {
    // Enum names match without case ("gdi"), an enum may be given by number (1 is nvenc), "60"
    // parses, 1280.5 truncates, and "x" or null fall back to 1080 and 160; CaptureAudio 0 is not
    // taken as a boolean, so the default true stays. The old StreamBitrateKbps given as a string
    // stays unset, and HasConfiguredStream is ignored on read.
    EncodingSettings e = read(R"({"Capture":"gdi","Encoder":1,"Fps":"60","Width":1280.5,"Height":"x",
        "AudioBitrateKbps":null,"CaptureAudio":0,"RecordFolder":"/media/gravações","RecordBitrateKbps":"8000",
        "RecordAudioBus":"B","StreamBitrateKbps":"6000","HasConfiguredStream":true})");
    EXPECT_EQ(e.capture, CaptureMethod::gdi);
    EXPECT_EQ(e.encoder, VideoEncoder::nvenc);
    EXPECT_EQ(e.fps, 60);
    EXPECT_EQ(e.width, 1280);
    EXPECT_EQ(e.height, 1080);
    EXPECT_EQ(e.audioBitrateKbps, 160);
    EXPECT_TRUE(e.captureAudio);
    EXPECT_EQ(e.recordFolder, "/media/gravações");
    EXPECT_EQ(e.recordBitrateKbps, 8000);
    EXPECT_EQ(e.recordAudioBus, AudioBusId::b);
    EXPECT_FALSE(e.streamBitrateKbps);
    EXPECT_TRUE(e.streams.empty());

    // Unknown enum names fall back to auto_ rather than failing.
    EncodingSettings unknown = read(R"({"Capture":"Screen","Encoder":"hevc"})");
    EXPECT_EQ(unknown.capture, CaptureMethod::auto_);
    EXPECT_EQ(unknown.encoder, VideoEncoder::auto_);
}

TEST(EncodingSettingsTest, WritesItsKeysInOrder) {
    EncodingSettings e;
    e.normalize();
    e.streams[0].key = "segredo";
    e.streams[1].networkAdapter = "eth0";
    // The derived HasConfiguredStream is written before Streams, the four old single-stream keys
    // come last, and NetworkAdapter appears only on the destination that has one.
    std::string text = DotNetJson::encodeRecord(e, true, false);
    EXPECT_EQ(
        test::pythonKeys(text),
        (std::vector<std::string>{"Capture", "Encoder", "Fps", "Width", "Height", "AudioBitrateKbps", "CaptureAudio",
                                  "RecordFolder", "RecordBitrateKbps", "RecordAudioBus", "HasConfiguredStream",
                                  "Streams", "StreamService", "StreamUrl", "StreamKey", "StreamBitrateKbps"}));
    EXPECT_EQ(test::pythonKeys(text, R"(["Streams"][0])"),
              (std::vector<std::string>{"Name", "Enabled", "Service", "Url", "Key", "BitrateKbps", "AudioBus",
                                        "IsConfigured", "Target"}));
    EXPECT_EQ(test::pythonKeys(text, R"(["Streams"][1])"),
              (std::vector<std::string>{"Name", "Enabled", "Service", "Url", "Key", "BitrateKbps", "AudioBus",
                                        "NetworkAdapter", "IsConfigured", "Target"}));
    Json tree = DotNetJson::parse(text);
    // Enums are written by title-case name, and Target joins the default url and the key with a
    // slash.
    EXPECT_EQ(tree["Capture"], "Auto");
    EXPECT_EQ(tree["Encoder"], "Auto");
    EXPECT_EQ(tree["RecordAudioBus"], "Master");
    EXPECT_EQ(tree["HasConfiguredStream"], true);
    EXPECT_EQ(tree["Streams"][1]["AudioBus"], "A");
    EXPECT_EQ(tree["Streams"][0]["Target"], std::string(StreamSettings::muxUrl) + "/segredo");
}

TEST(EncodingSettingsTest, CopiesAreIndependent) {
    EncodingSettings e;
    e.normalize();
    e.fps = 50;
    e.streams[0].key = "k";
    e.streamKey = "old";
    // clone() deep-copies the streams, so editing the copy's key leaves the original's alone.
    auto copy = e.clone();
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->fps, 50);
    EXPECT_EQ(copy->streams.size(), 3u);
    EXPECT_EQ(copy->streams[0].key, "k");
    EXPECT_EQ(copy->streamKey, "old");
    copy->streams[0].key = "other";
    EXPECT_EQ(e.streams[0].key, "k");

    // withoutStreams() keeps the other settings but drops both the destinations and the old stream
    // key.
    EncodingSettings bare = e.withoutStreams();
    EXPECT_EQ(bare.fps, 50);
    EXPECT_TRUE(bare.streams.empty());
    EXPECT_FALSE(bare.streamKey);

    StreamSettings s;
    s.key = "k";
    StreamSettings c = s.copy();
    c.key = "x";
    EXPECT_EQ(s.key, "k");
}

TEST(EncodingSettingsTest, MatchesDestinationsToPresets) {
    auto stream = [](const char *service, std::string url) {
        StreamSettings s;
        s.service = service;
        s.url = std::move(url);
        return s;
    };
    // services[2] is the Twitch preset; its url is uppercased to show that url matching ignores
    // case.
    std::string twitch(EncodingSettings::services[2].url);
    std::string shouted;
    for (char c : twitch)
        shouted += char(std::toupper(static_cast<unsigned char>(c)));
    // A preset name match wins whatever the url and is case-sensitive ("twitch" fails); otherwise
    // the url is compared ignoring case, surrounding spaces and a trailing slash, and no match or
    // an empty url gives "Personalizado".
    EXPECT_EQ(EncodingSettings::serviceOf(stream("Twitch", "rtmp://elsewhere/x")), "Twitch");
    EXPECT_EQ(EncodingSettings::serviceOf(stream("Personalizado", "  " + shouted + "/ ")), "Twitch");
    EXPECT_EQ(EncodingSettings::serviceOf(stream("Personalizado", "rtmp://example.test/app")), "Personalizado");
    EXPECT_EQ(EncodingSettings::serviceOf(stream("twitch", "rtmp://example.test/app")), "Personalizado");
    EXPECT_EQ(EncodingSettings::serviceOf(stream("Outro", std::string(StreamSettings::youTubeUrl))), "YouTube");
    EXPECT_EQ(EncodingSettings::serviceOf(stream("Outro", "")), "Personalizado");

    // Six presets; any with a non-empty url must end without '/' and use rtmp or rtmps, while
    // presets with an empty url are skipped.
    ASSERT_EQ(EncodingSettings::services.size(), 6u);
    for (const auto &preset : EncodingSettings::services) {
        if (preset.url.empty())
            continue;
        EXPECT_NE(preset.url.back(), '/') << preset.name;
        EXPECT_TRUE(preset.url.starts_with("rtmp://") || preset.url.starts_with("rtmps://")) << preset.name;
    }
}

TEST(EncodingSettingsTest, ResolvesTheFrameSize) {
    struct Case {
        std::int64_t w, h, cw, ch, expectW, expectH;
    };
    // An explicit size wins, and a zero width or height means follow the canvas. Canvases up to
    // 4096×2304 are used as they are; larger ones fit into 3840×2160 keeping aspect: 7680×2160
    // halves to 3840×1080, 1000×5000 scales by 0.432 to 432×2160, 4097×2304 gives about 2159.5
    // rows that end as 2158, and 16384×16 gives 3.75 rows that end as 4.
    const Case cases[] = {
        {0, 0, 1920, 1080, 1920, 1080}, {0, 0, 4096, 2304, 4096, 2304},   {0, 0, 4097, 2304, 3840, 2158},
        {0, 0, 7680, 2160, 3840, 1080}, {0, 720, 7680, 2160, 3840, 1080}, {1280, 720, 7680, 2160, 1280, 720},
        {0, 0, 16384, 16, 3840, 4},     {0, 0, 1000, 5000, 432, 2160},
    };
    for (const auto &c : cases) {
        auto size = EncodingSettings::resolveFrameSize(c.w, c.h, c.cw, c.ch);
        EXPECT_EQ(size, (EncodingSettings::FrameSize{c.expectW, c.expectH})) << c.cw << "x" << c.ch;
    }
    // The label names the output size only when the canvas is shrunk; 0×5000 counts as no canvas
    // and gives the plain label. The note is empty when an explicit size is set or no shrinking
    // happens.
    EXPECT_EQ(EncodingSettings::programSizeLabel(7680, 2160), "Igual ao programa (sai em 3840 × 1080)");
    EXPECT_EQ(EncodingSettings::programSizeLabel(1920, 1080), "Igual ao programa");
    EXPECT_EQ(EncodingSettings::programSizeLabel(0, 5000), "Igual ao programa");
    EXPECT_FALSE(EncodingSettings::programSizeNote(1280, 720, 7680, 2160));
    EXPECT_EQ(EncodingSettings::programSizeNote(0, 0, 7680, 2160), "sai em 3840 × 1080");
    EXPECT_FALSE(EncodingSettings::programSizeNote(0, 0, 1920, 1080));
}

// Centres a source picture inside a 1920×1080 frame: 1440×1080 pillarboxes at x = (1920 − 1440)/2
// = 240, and 4000×1000 letterboxes to 480 rows at y = 300. A 1080×1920 picture gets width 606
// where InputGeometry::fit gives 608, a 100000×1 strip still gets 2 rows, and a zero side fills
// the frame.
TEST(EncodingSettingsTest, FitsAPictureIntoAFrame) {
    struct Case {
        std::int64_t sw, sh;
        EncodingSettings::Rect expected;
    };
    const Case cases[] = {
        {1920, 1080, {0, 0, 1920, 1080}},   {1921, 1080, {0, 0, 1920, 1080}},  {1080, 1920, {656, 0, 606, 1080}},
        {1440, 1080, {240, 0, 1440, 1080}}, {4000, 1000, {0, 300, 1920, 480}}, {0, 1080, {0, 0, 1920, 1080}},
        {100000, 1, {0, 538, 1920, 2}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(EncodingSettings::fit(c.sw, c.sh, 1920, 1080), c.expected) << c.sw << "x" << c.sh;
}
