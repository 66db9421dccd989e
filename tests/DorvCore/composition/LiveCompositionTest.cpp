/*
 * Checks the JSON records of a live composition: LiveComposition with its sequence number, master
 * level, tab and layers, LiveLayer with one layer's playback state, and CompositionEventBody with
 * its cause and CompositionStart entries. Each record is read by fromJson from parsed text and
 * written through DotNetJson::encodeRecord, and every key has its own rule for what it accepts and
 * what falls back to the default.
 */
#include "DorvCore/composition/LiveComposition.h"
#include "DorvCore/json/DotNetJson.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace dorv;

namespace {

template <typename T> T read(std::string_view text) {
    return T::fromJson(DotNetJson::parse(text));
}

// skipNulls chooses whether unset values are left out or written as null.
template <typename T> std::string write(const T &record, bool skipNulls) {
    return DotNetJson::encodeRecord(record, false, skipNulls);
}

} // namespace

TEST(LiveComposition, EmptyObjectReadsDefaultsAndWritesThreeKeysWhateverTheNullOption) {
    auto live = read<LiveComposition>("{}");
    EXPECT_EQ(live, LiveComposition{});
    // A default record writes only Seq, Master and Layers under either null option; the unset tab
    // is left out both times.
    for (bool skip : {true, false})
        EXPECT_EQ(write(live, skip), R"({"Seq":0,"Master":1,"Layers":[]})");
}

TEST(LiveComposition, ReadsEachKeyByItsOwnRule) {
    auto live = read<LiveComposition>(
        R"({"Seq":"12","Master":" 0.5","TabId":"{0A1B2C3D-4E5F-4789-ABCD-EF0123456789}","Layers":[5,{"Loops":"7"}]})");
    // Seq takes no text, so "12" reads as the default 0, while Master takes text but no leading
    // blank, so " 0.5" falls back to 1.
    EXPECT_EQ(live.seq, 0);
    EXPECT_EQ(live.master, 1.0);
    EXPECT_EQ(live.tabId, Uuid::parse("0a1b2c3d-4e5f-4789-abcd-ef0123456789"));
    ASSERT_EQ(live.layers.size(), 1u); // the number is skipped, the readable layer kept
    EXPECT_EQ(live.layers[0].loops, 7);
    EXPECT_TRUE(live.layers[0].layerId.isNil());
    // A fractional Seq is truncated; Master text must be the whole number, so a trailing "x" gives
    // the default.
    EXPECT_EQ(read<LiveComposition>(R"({"Seq":12.7,"Master":"0.25"})").seq, 12);
    EXPECT_EQ(read<LiveComposition>(R"({"Master":"0.25"})").master, 0.25);
    EXPECT_EQ(read<LiveComposition>(R"({"Master":"0.25x"})").master, 1.0);
    auto nan = read<LiveComposition>(R"({"Master":"NaN"})");
    EXPECT_TRUE(std::isnan(nan.master));
    // A NaN master makes the record unequal to itself.
    EXPECT_FALSE(nan == nan);
    // A top-level value that is not an object throws instead of falling back.
    EXPECT_THROW(read<LiveComposition>("3"), JsonDecodeError);
}

TEST(LiveComposition, LayerFieldsRoundTripAndAbsentOptionalsStayOut) {
    auto layer = read<LiveLayer>(R"({"LayerId":"0a1b2c3d-4e5f-4789-abcd-ef0123456789","Playing":1,"Ended":true,)"
                                 R"("Loops":3.9,"PositionMs":1234.0,"SampledAt":1234.5,"TransitionAt":2000,)"
                                 R"("TransitionMs":"5"})");
    // Playing takes only JSON booleans, so 1 reads as false, and Loops truncates 3.9 to 3.
    EXPECT_FALSE(layer.playing);
    EXPECT_TRUE(layer.ended);
    EXPECT_EQ(layer.loops, 3);
    EXPECT_EQ(layer.transitionAt, 2000);
    EXPECT_FALSE(layer.transitionMs); // a plain integer only
    // Fields absent from the input are written with their defaults, PositionMs 1234.0 comes out as
    // 1234, and TransitionMs stays out even with nulls written.
    EXPECT_EQ(write(layer, false),
              R"({"LayerId":"0a1b2c3d-4e5f-4789-abcd-ef0123456789","Playing":false,"Ended":true,"PositionMs":1234,)"
              R"("SampledAt":1234.5,"StartedAt":0,"Loops":3,"Opacity":1,"Volume":1,"Bypass":false,"Solo":false,)"
              R"("TransitionAt":2000})");
    layer.startedAt = 1e15;
    EXPECT_EQ(read<LiveLayer>(write(layer, true)), layer);
    // A whole value of 1e15 or more is written as a floating number, not as an integer.
    EXPECT_EQ(write(layer, true).find(R"("StartedAt":1000000000000000,)"), std::string::npos) << write(layer, true);
    EXPECT_TRUE(DotNetJson::parse(write(layer, true))["StartedAt"].is_number_float());
}

TEST(CompositionEventBody, ReadsCauseAndStartsTolerantly) {
    auto event =
        read<CompositionEventBody>(R"({"Seq":4,"Cause":"api","Starts":[{"LayerId":"x"},{"TransitionMs":"250"}]})");
    // Cause reads names; an unknown name gives operator_, and the number 2 is taken as a position
    // among the causes, here trigger.
    EXPECT_EQ(event.cause, SyncEventCause::api);
    EXPECT_EQ(event.action, "");
    // Starts whose fields are unreadable are kept with defaults rather than dropped.
    ASSERT_EQ(event.starts.size(), 2u);
    EXPECT_EQ(event.starts[1].transitionMs, 250);
    EXPECT_EQ(read<CompositionEventBody>(R"({"Cause":"Nobody"})").cause, SyncEventCause::operator_);
    EXPECT_EQ(read<CompositionEventBody>(R"({"Cause":2})").cause, SyncEventCause::trigger);
    EXPECT_EQ(write(CompositionEventBody{}, false), R"({"Seq":0,"At":0,"Cause":"Operator","Action":"","Starts":[]})");
    EXPECT_EQ(write(CompositionStart(Uuid{}), false),
              R"({"LayerId":"00000000-0000-0000-0000-000000000000","StartPositionMs":0,"TransitionMs":0})");
    std::string text = write(event, true);
    // Writing, reading and writing again yields the same text.
    EXPECT_EQ(write(read<CompositionEventBody>(text), true), text);
}
