/*
 * Tests SyncFieldPolicy, which turns a computer's ProjectSettings into the shared form sent to a
 * partner and merges a partner's settings back into the local ones. shared drops per-computer
 * choices such as session, layout, monitor and device names, encoder, record folder, stream
 * endpoints and bus outputs, and passes the wait image and audio input devices through an
 * OutboundMap. merge keeps those local choices and takes everything else from the remote, with a
 * legacy flag that keeps local grid and screen keys. sectionJson renders one named section as
 * text. localSettings fills every local choice, and PrefixMap marks each value that goes through
 * the map.
 */
#include "DorvCore/syncdoc/SyncFieldPolicy.h"

#include "DorvCore/composition/CompositionEdits.h"
#include "DorvCore/json/DotNetJson.h"
#include "DorvCore/syncdoc/OutboundMap.h"

#include <gtest/gtest.h>

using namespace dorv;

namespace {

// Whole-settings text, compared before and after each call to prove the arguments are not
// modified.
std::string text(const ProjectSettings &settings) {
    return DotNetJson::encodeRecord(settings, false, false);
}

Json section(const ProjectSettings &settings, std::string_view name) {
    return DotNetJson::parse(SyncFieldPolicy::sectionJson(settings, name));
}

// A computer's settings full of per-computer choices.
std::shared_ptr<ProjectSettings> localSettings() {
    // Session and layout are set here so the shared form can be seen dropping them.
    auto settings = std::make_shared<ProjectSettings>();
    settings->session = std::make_shared<SessionState>();
    settings->layout = std::make_shared<LayoutState>();
    settings->output->monitorDeviceName = "DP-1";
    settings->output->topmost = false;
    settings->output->autoOpen = true;
    settings->output->waitScreenImagePath = "/m/espera.png";
    settings->aux->monitorDeviceName = "HDMI-1";
    settings->aux->autoOpen = true;
    settings->audio->deviceName = "alsa_output.usb";
    settings->encoding->capture = CaptureMethod::gdi;
    settings->encoding->encoder = VideoEncoder::nvenc;
    settings->encoding->recordFolder = "/gravacoes";
    settings->encoding->streamUrl = "rtmp://old";
    settings->encoding->streamKey = "segredo";
    // normalize runs before streams[0] and bus(b) are touched, so those entries exist when they
    // are set.
    settings->encoding->normalize();
    settings->encoding->streams[0].networkAdapter = "eth0";
    settings->encoding->streams[0].networkAdapterName = "Cabo";
    settings->mixer->normalize();
    settings->mixer->bus(AudioBusId::b).outputDevice = "fones";
    AudioInputSettings microphone;
    microphone.name = "Microfone";
    microphone.deviceName = "alsa_input.usb";
    settings->mixer->inputs.push_back(microphone);
    return settings;
}

// Prefixes every value it translates.
class PrefixMap final : public OutboundMap {
public:
    // Each override ignores the ids and prefixes the value, so every field that went through the
    // map shows its route.
    std::string itemValue(const Uuid &, const std::optional<Uuid> &, const std::string &value) const override {
        return "item:" + value;
    }
    std::string waitScreen(const std::string &value) const override { return "wait:" + value; }
    std::string audioInput(const Uuid &, const std::string &value) const override { return "audio:" + value; }
};

TEST(SyncFieldPolicy, SharedFormDropsEveryPerComputerValue) {
    auto local = localSettings();
    // An engaged but empty extraAux list, used to check that it is sent as none.
    local->extraAux.emplace();
    const std::string before = text(*local);
    // A null map means values are copied without translation.
    auto shared = SyncFieldPolicy::shared(*local, nullptr);
    EXPECT_EQ(text(*local), before);

    EXPECT_FALSE(shared->session);
    EXPECT_FALSE(shared->layout);
    Json output = section(*shared, "Output");
    EXPECT_FALSE(output.contains("MonitorDeviceName"));
    // Topmost and AutoOpen come out as true and false instead of the local false and true, so the
    // local choices are reset.
    EXPECT_EQ(output["Topmost"], true);
    EXPECT_EQ(output["AutoOpen"], false);
    EXPECT_EQ(output["WaitScreenImagePath"], "/m/espera.png");
    EXPECT_FALSE(section(*shared, "Aux").contains("MonitorDeviceName"));
    EXPECT_FALSE(section(*shared, "Audio").contains("DeviceName"));
    const EncodingSettings &encoding = *shared->encoding;
    EXPECT_EQ(encoding.capture, CaptureMethod::auto_);
    EXPECT_EQ(encoding.encoder, VideoEncoder::auto_);
    EXPECT_EQ(encoding.recordFolder, "");
    EXPECT_FALSE(encoding.streamUrl || encoding.streamKey || encoding.streamService || encoding.streamBitrateKbps);
    ASSERT_EQ(encoding.streams.size(), 3u);
    for (const auto &stream : encoding.streams)
        EXPECT_FALSE(stream.networkAdapter || stream.networkAdapterName);
    for (const auto &bus : shared->mixer->buses)
        EXPECT_FALSE(bus.outputDevice);
    // Input device names are kept, unlike the audio output device and the bus outputs.
    EXPECT_EQ(shared->mixer->inputs.back().deviceName, "alsa_input.usb");
    EXPECT_FALSE(shared->extraAux); // an empty list travels as none
    EXPECT_EQ(SyncFieldPolicy::sectionJson(*shared, "ExtraAux"), "null");
}

TEST(SyncFieldPolicy, SharedFormTranslatesDevicesThroughTheMap) {
    auto local = localSettings();
    // The identity map and no map at all must give identical text for every shared section.
    auto identity = SyncFieldPolicy::shared(*local, &IdentityMap::shared());
    auto none = SyncFieldPolicy::shared(*local, nullptr);
    for (auto name : SyncFieldPolicy::sections)
        EXPECT_EQ(SyncFieldPolicy::sectionJson(*identity, name), SyncFieldPolicy::sectionJson(*none, name)) << name;

    PrefixMap prefix;
    auto mapped = SyncFieldPolicy::shared(*local, &prefix);
    EXPECT_EQ(mapped->output->waitScreenImagePath, "wait:/m/espera.png");
    const auto &inputs = mapped->mixer->inputs;
    // The first input starts with an empty device name and is never passed to audioInput, so it
    // gets no prefix.
    EXPECT_EQ(inputs.front().deviceName, ""); // the program strip is not translated
    EXPECT_EQ(inputs.back().deviceName, "audio:alsa_input.usb");
}

TEST(SyncFieldPolicy, SharedFormNormalisesTheMixer) {
    ProjectSettings settings;
    // A mixer with only the master bus; sharing is expected to fill it out to four buses and clear
    // every output device.
    settings.mixer->buses = {AudioBusSettings(AudioBusId::master)};
    settings.mixer->buses[0].outputDevice = "placa";
    auto shared = SyncFieldPolicy::shared(settings, nullptr);
    ASSERT_EQ(shared->mixer->buses.size(), 4u);
    for (const auto &bus : shared->mixer->buses)
        EXPECT_FALSE(bus.outputDevice);
}

TEST(SyncFieldPolicy, SectionTexts) {
    ProjectSettings settings;
    // GridView is a plain bool, unset optional sections give "null", and a name that is not
    // shared, or is cased differently, gives empty text.
    EXPECT_EQ(SyncFieldPolicy::sectionJson(settings, "GridView"), "false");
    settings.gridView = true;
    EXPECT_EQ(SyncFieldPolicy::sectionJson(settings, "GridView"), "true");
    EXPECT_EQ(SyncFieldPolicy::sectionJson(settings, "Led3D"), "null");
    EXPECT_EQ(SyncFieldPolicy::sectionJson(settings, "Composition"), "null");
    EXPECT_EQ(SyncFieldPolicy::sectionJson(settings, "Session"), "");
    EXPECT_EQ(SyncFieldPolicy::sectionJson(settings, "output"), "");
    settings.composition = CompositionEdits::create(2, 3);
    EXPECT_EQ(section(settings, "Composition")["Layers"].size(), 2u);
    // The Transition section is the transition record encoded on its own.
    EXPECT_EQ(SyncFieldPolicy::sectionJson(settings, "Transition"),
              DotNetJson::encodeRecord(*settings.transition, false, true));
    settings.extraAux.emplace();
    settings.extraAux->push_back(std::make_shared<AuxOutputSettings>());
    EXPECT_EQ(section(settings, "ExtraAux").size(), 1u);
}

TEST(SyncFieldPolicy, MergeKeepsThisComputersValuesAndTakesTheShow) {
    auto local = localSettings();
    ProjectSettings remote;
    remote.output->monitorDeviceName = "DP-2";
    remote.output->topmost = true;
    remote.output->autoOpen = false;
    remote.output->frameRate = 50;
    remote.output->waitScreenImagePath = "/remote/wait.png";
    remote.output->slices.emplace(1);
    remote.audio->volume = 80;
    remote.audio->deviceName = "remote device";
    remote.encoding->recordFolder = "/remote";
    remote.encoding->encoder = VideoEncoder::x264;
    remote.mixer->normalize();
    remote.mixer->bus(AudioBusId::b).outputDevice = "remote phones";
    remote.mixer->bus(AudioBusId::master).volume = 0.5;
    remote.transition->fadeMs = 1200;
    const std::string localBefore = text(*local), remoteBefore = text(remote);

    // false means the partner is not legacy, so no local grid or screen keys are kept.
    auto merged = SyncFieldPolicy::merge(*local, remote, false);
    EXPECT_EQ(text(*local), localBefore);
    EXPECT_EQ(text(remote), remoteBefore);
    EXPECT_TRUE(merged->session && merged->layout);
    // Per-computer values come from local (monitors, topmost, autoOpen, audio device, record
    // folder, encoder, capture, bus outputs), and show values from remote (frame rate, wait image,
    // slices, volumes, fade).
    EXPECT_EQ(merged->output->monitorDeviceName, "DP-1");
    EXPECT_FALSE(merged->output->topmost);
    EXPECT_TRUE(merged->output->autoOpen);
    EXPECT_EQ(merged->output->frameRate, 50);
    EXPECT_EQ(merged->output->waitScreenImagePath, "/remote/wait.png");
    EXPECT_EQ(merged->output->slices->size(), 1u);
    EXPECT_EQ(merged->aux->monitorDeviceName, "HDMI-1");
    EXPECT_EQ(merged->audio->deviceName, "alsa_output.usb");
    EXPECT_EQ(merged->audio->volume, 80);
    EXPECT_EQ(merged->encoding->recordFolder, "/gravacoes");
    EXPECT_EQ(merged->encoding->encoder, VideoEncoder::nvenc);
    EXPECT_EQ(merged->encoding->capture, CaptureMethod::gdi);
    EXPECT_EQ(merged->mixer->bus(AudioBusId::b).outputDevice, "fones");
    EXPECT_FALSE(merged->mixer->bus(AudioBusId::a).outputDevice);
    EXPECT_EQ(merged->mixer->bus(AudioBusId::master).volume, 0.5);
    EXPECT_EQ(merged->transition->fadeMs, 1200);
    // Sharing no object with either argument.
    EXPECT_NE(merged->output, remote.output);
    EXPECT_NE(merged->session, local->session);
}

TEST(SyncFieldPolicy, MergeMatchesExtraAuxOutputsByIdAndStreamsByPosition) {
    auto local = localSettings();
    auto mine = std::make_shared<AuxOutputSettings>();
    mine->id = Uuid::random();
    mine->monitorDeviceName = "HDMI-2";
    mine->topmost = false;
    local->extraAux = std::vector{mine};

    ProjectSettings remote;
    auto same = std::make_shared<AuxOutputSettings>();
    same->id = mine->id;
    same->monitorDeviceName = "theirs";
    auto unknown = std::make_shared<AuxOutputSettings>();
    unknown->id = Uuid::random();
    unknown->monitorDeviceName = "theirs too";
    unknown->autoOpen = true;
    remote.extraAux = std::vector{same, unknown};
    remote.encoding->normalize();
    for (auto &stream : remote.encoding->streams)
        stream.networkAdapter = "their adapter";
    // Local keeps one stream, so streams 1 and 2 have no local match and come out with no adapter
    // rather than the remote's.
    local->encoding->streams.resize(1);

    // The aux output whose id matches takes the local monitor and topmost. The one with an unknown
    // id gets no monitor, topmost true and autoOpen false, which are not the remote's choices.
    auto merged = SyncFieldPolicy::merge(*local, remote, false);
    ASSERT_EQ(merged->extraAux->size(), 2u);
    EXPECT_EQ((*merged->extraAux)[0]->monitorDeviceName, "HDMI-2");
    EXPECT_FALSE((*merged->extraAux)[0]->topmost);
    EXPECT_FALSE((*merged->extraAux)[1]->monitorDeviceName);
    EXPECT_TRUE((*merged->extraAux)[1]->topmost);
    EXPECT_FALSE((*merged->extraAux)[1]->autoOpen);
    const auto &streams = merged->encoding->streams;
    ASSERT_EQ(streams.size(), 3u);
    EXPECT_EQ(streams[0].networkAdapter, "eth0");
    EXPECT_EQ(streams[0].networkAdapterName, "Cabo");
    EXPECT_FALSE(streams[1].networkAdapter);
    EXPECT_FALSE(streams[2].networkAdapter);
}

TEST(SyncFieldPolicy, LegacyPartnersKeepTheLocalGridAndScreenKeys) {
    auto local = localSettings();
    local->composition = CompositionEdits::create(1, 2);
    local->output->slices.emplace(2);
    local->output->screenWidth = 3840;
    local->output->ndiName = "Palco";
    ProjectSettings remote;

    // With legacy set and a remote lacking composition and screen keys, the local composition,
    // slices, screen width and NDI name are kept; without legacy, the remote's absence wins.
    auto legacy = SyncFieldPolicy::merge(*local, remote, true);
    ASSERT_TRUE(legacy->composition);
    EXPECT_EQ(legacy->composition->layers.size(), 1u);
    EXPECT_EQ(legacy->output->slices->size(), 2u);
    EXPECT_EQ(legacy->output->screenWidth, 3840);
    EXPECT_EQ(legacy->output->ndiName, "Palco");

    auto current = SyncFieldPolicy::merge(*local, remote, false);
    EXPECT_FALSE(current->composition);
    EXPECT_FALSE(current->output->slices);

    // One screen key of the remote's own keeps all of the local ones out.
    remote.output->ndi = false;
    // The remote now sets ndi, so even in legacy mode slices and screenWidth are not taken from
    // local, and ndi takes the remote's false.
    auto partial = SyncFieldPolicy::merge(*local, remote, true);
    EXPECT_FALSE(partial->output->slices);
    EXPECT_FALSE(partial->output->screenWidth);
    EXPECT_EQ(partial->output->ndi, false);
}

} // namespace
