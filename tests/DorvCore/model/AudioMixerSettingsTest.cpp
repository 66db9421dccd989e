/*
 * Exercises AudioMixerSettings, the mixer layout of buses and input strips, from its defaults
 * through JSON reading, repair and writing. A fresh mixer, or one read from an empty object, has
 * the four buses master, a, b and c and one program strip. Reading keeps the readable elements of
 * damaged lists and counts the dropped ones, letting each bad field fall back alone, and
 * normalize() adds whatever is missing. Lookups return the first match or append one, and writing
 * keeps a fixed key order that pythonKeys reads back from the text.
 */
#include "DorvCore/model/AudioMixerSettings.h"

#include "DorvCore/json/DotNetJson.h"
#include "JsonKeyOrder.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace dorv;

namespace {

AudioMixerSettings read(const std::string &text) {
    return DotNetJson::decodeRecord<AudioMixerSettings>(text);
}

std::vector<AudioBusId> busIds(const AudioMixerSettings &mixer) {
    std::vector<AudioBusId> ids;
    for (const auto &bus : mixer.buses)
        ids.push_back(bus.id);
    return ids;
}

// The default bus order, produced by both a fresh mixer and "{}".
const std::vector<AudioBusId> fourBuses{AudioBusId::master, AudioBusId::a, AudioBusId::b, AudioBusId::c};

// Fields every program strip has: program and loopback set, unit volume, unmuted, no device name,
// and one enabled send to master from channels 0 and 1.
void expectProgramStrip(const AudioInputSettings &strip) {
    EXPECT_EQ(strip.name, "Programa");
    EXPECT_TRUE(strip.isProgram);
    EXPECT_TRUE(strip.loopback);
    EXPECT_EQ(strip.volume, 1.0);
    EXPECT_FALSE(strip.mute);
    EXPECT_EQ(strip.deviceName, "");
    ASSERT_EQ(strip.sends.size(), 1u);
    EXPECT_EQ(strip.sends[0].bus, AudioBusId::master);
    EXPECT_TRUE(strip.sends[0].enabled);
    EXPECT_EQ(strip.sends[0].volume, 1.0);
    EXPECT_EQ(strip.sends[0].leftChannel, 0);
    EXPECT_EQ(strip.sends[0].rightChannel, 1);
}

} // namespace

TEST(AudioMixerSettingsTest, AFreshMixerHasFourBusesAndTheProgramStrip) {
    AudioMixerSettings mixer;
    EXPECT_EQ(busIds(mixer), fourBuses);
    for (const auto &bus : mixer.buses) {
        EXPECT_EQ(bus.volume, 1.0);
        EXPECT_FALSE(bus.mute);
        EXPECT_FALSE(bus.outputDevice);
    }
    ASSERT_EQ(mixer.inputs.size(), 1u);
    expectProgramStrip(mixer.inputs[0]);
    EXPECT_NE(AudioInputSettings::program().id, AudioInputSettings::program().id);

    // An empty object reads as the defaults with a new strip id of its own; a non-object root is
    // refused.
    AudioMixerSettings empty = read("{}");
    EXPECT_EQ(busIds(empty), fourBuses);
    ASSERT_EQ(empty.inputs.size(), 1u);
    expectProgramStrip(empty.inputs[0]);
    EXPECT_NE(empty.inputs[0].id, mixer.inputs[0].id);
    EXPECT_THROW(read("[]"), JsonDecodeError);
}

TEST(AudioMixerSettingsTest, NormalizeAppendsMissingBusesAndAProgramStrip) {
    AudioMixerSettings none = read(R"({"Buses":[],"Inputs":[]})");
    EXPECT_TRUE(none.buses.empty());
    EXPECT_TRUE(none.inputs.empty());
    none.normalize();
    EXPECT_EQ(busIds(none), fourBuses);
    ASSERT_EQ(none.inputs.size(), 1u);
    EXPECT_TRUE(none.inputs[0].isProgram);

    AudioMixerSettings onlyC = read(R"({"Buses":[{"Id":"c"}],"Inputs":[{"Name":"Mic"}]})");
    // Missing buses are appended after the existing ones in default order, and a program strip is
    // put in front of the other inputs.
    onlyC.normalize();
    EXPECT_EQ(busIds(onlyC),
              (std::vector<AudioBusId>{AudioBusId::c, AudioBusId::master, AudioBusId::a, AudioBusId::b}));
    ASSERT_EQ(onlyC.inputs.size(), 2u);
    EXPECT_TRUE(onlyC.inputs[0].isProgram);
    EXPECT_EQ(onlyC.inputs[1].name, "Mic");

    // A program strip anywhere in the list counts: normalize adds none and does not move it to the
    // front.
    AudioMixerSettings programLast = read(R"({"Inputs":[{"Name":"Mic"},{"Name":"P","IsProgram":true}]})");
    programLast.normalize();
    ASSERT_EQ(programLast.inputs.size(), 2u);
    EXPECT_EQ(programLast.inputs[0].name, "Mic");
}

TEST(AudioMixerSettingsTest, KeepsTheReadableElementsOfADamagedList) {
    // The non-object elements 7, "x" and null are dropped, one each from buses, sends and inputs,
    // giving droppedOnRead 3; bus ids match without regard to case.
    AudioMixerSettings mixer = read(R"({"Buses":[{"Id":"B","Volume":0.5},7],
        "Inputs":[{"Name":"Mic","Sends":[{"Bus":"A","Enabled":true},"x"]},null,{"Name":"Tape"}]})");
    EXPECT_EQ(busIds(mixer), std::vector<AudioBusId>{AudioBusId::b});
    EXPECT_EQ(mixer.buses[0].volume, 0.5);
    ASSERT_EQ(mixer.inputs.size(), 2u);
    EXPECT_EQ(mixer.inputs[0].name, "Mic");
    ASSERT_EQ(mixer.inputs[0].sends.size(), 1u);
    EXPECT_EQ(mixer.inputs[0].sends[0].bus, AudioBusId::a);
    EXPECT_EQ(mixer.inputs[1].name, "Tape");
    EXPECT_EQ(mixer.droppedOnRead, 3);

    // A list field of the wrong type falls back to the default list as a whole and counts no drop.
    AudioMixerSettings notLists = read(R"({"Buses":"x","Inputs":{"Name":"Mic"}})");
    EXPECT_EQ(busIds(notLists), fourBuses);
    ASSERT_EQ(notLists.inputs.size(), 1u);
    EXPECT_TRUE(notLists.inputs[0].isProgram);
    EXPECT_EQ(notLists.droppedOnRead, 0);
}

TEST(AudioMixerSettingsTest, FieldsFallBackOnTheirOwn) {
    // Bus ids fall back to master for "Z" and take the ordinal 2 as b. Volumes take numeric text,
    // including "Infinity", but a boolean gives 1.0. Mute "yes" gives false, and an empty
    // OutputDevice stays an empty string rather than absent.
    AudioMixerSettings mixer = read(R"({"Buses":[{"Id":"Z","Volume":"0.5"},{"Id":2,"Volume":"Infinity"},
        {"Id":"a","Volume":true,"Mute":"yes","OutputDevice":""}],
        "Inputs":[{"Id":"{0A0B0C0D-1111-2222-3333-44445555AAAA}","Sends":[{"Bus":"Z"},{}, {"LeftChannel":1.9,
        "RightChannel":"2"},{"LeftChannel":"2 ","RightChannel":"-1"}]},{"Id":"abc","Sends":"x"}]})");
    ASSERT_EQ(mixer.buses.size(), 3u);
    EXPECT_EQ(mixer.buses[0].id, AudioBusId::master);
    EXPECT_EQ(mixer.buses[0].volume, 0.5);
    EXPECT_EQ(mixer.buses[1].id, AudioBusId::b);
    EXPECT_TRUE(std::isinf(mixer.buses[1].volume));
    EXPECT_EQ(mixer.buses[2].volume, 1.0);
    EXPECT_FALSE(mixer.buses[2].mute);
    EXPECT_EQ(mixer.buses[2].outputDevice, "");

    const auto &strip = mixer.inputs[0];
    EXPECT_EQ(strip.id.toString(), "0a0b0c0d-1111-2222-3333-44445555aaaa");
    ASSERT_EQ(strip.sends.size(), 4u);
    EXPECT_EQ(strip.sends[0].bus, AudioBusId::master);
    // An empty send object gets bus master, disabled, unit volume and channels 0 and 1.
    const AudioSend &plain = strip.sends[1];
    EXPECT_EQ(plain.bus, AudioBusId::master);
    EXPECT_FALSE(plain.enabled);
    EXPECT_EQ(plain.volume, 1.0);
    EXPECT_EQ(plain.leftChannel, 0);
    EXPECT_EQ(plain.rightChannel, 1);
    // Channels truncate 1.9 to 1 and take the texts "2" and "-1", but "2 " with its trailing space
    // falls back to 0; -1 survives as the right channel that mixing treats as the left one.
    EXPECT_EQ(strip.sends[2].leftChannel, 1);
    EXPECT_EQ(strip.sends[2].rightChannel, 2);
    EXPECT_EQ(strip.sends[3].leftChannel, 0);
    EXPECT_EQ(strip.sends[3].rightChannel, -1);
    // An unparsable id gives a fresh non-nil id, and Sends of the wrong type leaves the list
    // empty, not defaulted.
    EXPECT_FALSE(mixer.inputs[1].id.isNil());
    EXPECT_TRUE(mixer.inputs[1].sends.empty());
}

TEST(AudioMixerSettingsTest, LookupsTakeTheFirstMatchOrAppend) {
    AudioInputSettings strip;
    // sendFor appends a disabled unit-volume send on channels 0 and 1 when none targets the bus,
    // and returns a reference into sends that a later call finds again.
    AudioSend &b = strip.sendFor(AudioBusId::b);
    EXPECT_EQ(b.bus, AudioBusId::b);
    EXPECT_FALSE(b.enabled);
    EXPECT_EQ(b.volume, 1.0);
    EXPECT_EQ(b.leftChannel, 0);
    EXPECT_EQ(b.rightChannel, 1);
    b.volume = 0.3;
    EXPECT_EQ(strip.sendFor(AudioBusId::b).volume, 0.3);
    EXPECT_EQ(strip.sends.size(), 1u);

    AudioMixerSettings mixer;
    // With duplicate ids bus() returns the first, and for a missing id it appends a new bus,
    // making three.
    mixer.buses = {AudioBusSettings(AudioBusId::a), AudioBusSettings(AudioBusId::a)};
    mixer.buses[0].volume = 0.1;
    mixer.buses[1].volume = 0.2;
    EXPECT_EQ(mixer.bus(AudioBusId::a).volume, 0.1);
    EXPECT_EQ(mixer.bus(AudioBusId::c).id, AudioBusId::c);
    EXPECT_EQ(mixer.buses.size(), 3u);
}

TEST(AudioMixerSettingsTest, WritesItsKeysInOrder) {
    AudioBusSettings bus;
    // The third flag true omits the null OutputDevice; false writes it as null.
    EXPECT_EQ(DotNetJson::encodeRecord(bus, false, true), R"({"Id":"Master","Volume":1,"Mute":false})");
    EXPECT_EQ(DotNetJson::encodeRecord(bus, false, false),
              R"({"Id":"Master","Volume":1,"Mute":false,"OutputDevice":null})");

    AudioMixerSettings mixer;
    mixer.bus(AudioBusId::b).outputDevice = "Fones";
    mixer.inputs[0].volume = 0.25;
    // In the default bus order b sits at index 2, the entry whose key order is checked below.
    std::string text = DotNetJson::encodeRecord(mixer, true, false);
    EXPECT_EQ(test::pythonKeys(text), (std::vector<std::string>{"Buses", "Inputs"}));
    EXPECT_EQ(test::pythonKeys(text, R"(["Buses"][2])"),
              (std::vector<std::string>{"Id", "Volume", "Mute", "OutputDevice"}));
    EXPECT_EQ(
        test::pythonKeys(text, R"(["Inputs"][0])"),
        (std::vector<std::string>{"Id", "Name", "DeviceName", "Loopback", "IsProgram", "Volume", "Mute", "Sends"}));
    EXPECT_EQ(test::pythonKeys(text, R"(["Inputs"][0]["Sends"][0])"),
              (std::vector<std::string>{"Bus", "Enabled", "Volume", "LeftChannel", "RightChannel"}));
    Json tree = DotNetJson::parse(text);
    EXPECT_EQ(tree["Inputs"][0]["Id"], mixer.inputs[0].id.toString());
    EXPECT_EQ(tree["Inputs"][0]["Sends"][0]["Volume"].dump(), "1");

    AudioMixerSettings back = read(text);
    EXPECT_EQ(back.inputs[0].id, mixer.inputs[0].id);
    EXPECT_EQ(back.inputs[0].volume, 0.25);
    EXPECT_EQ(back.buses[2].outputDevice, "Fones");
    EXPECT_EQ(busIds(back), fourBuses);
}
