// Any control API call against a grid of three layers (the second one locked) in two tabs of four columns,
// the second tab shown: a grid function, a deck function, "stop" or any name, with Layer, Column, Tab,
// Value and Type parameters of any letter case and any text. Whatever the call, the grid is asked only
// for layers of the grid and columns of the tab shown, never to fire or eject the locked layer, for levels
// from 0 to 1 and transitions from 0 to 10000 ms of a known type, and only for known blends.
#include "DorvCore/composition/CompositionApi.h"
#include "DorvCore/composition/CompositionOptions.h"
#include "tests/DorvCore/composition/GridFixture.h"
#include "tests/DorvCore/composition/RecordingControl.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

using namespace dorv;
using namespace dorv::test;

namespace {

[[noreturn]] void fail(const char *what, const std::string &call) {
    std::fprintf(stderr, "CompositionApiFuzz: %s: %s\n", what, call.c_str());
    std::abort();
}

const std::vector<std::string> &names() {
    static const std::vector<std::string> list = [] {
        std::vector<std::string> all(CompositionApi::functionNames.begin(), CompositionApi::functionNames.end());
        for (std::string_view deck : CompositionApi::deckFunctions())
            all.emplace_back(deck);
        all.emplace_back("stop");
        return all;
    }();
    return list;
}

std::string pickText(FuzzedDataProvider &input, const std::vector<std::string> &known) {
    if (input.ConsumeBool())
        return input.ConsumeRandomLengthString(24);
    std::string text = known[input.ConsumeIntegralInRange<std::size_t>(0, known.size() - 1)];
    // Any letter case, and blanks around.
    for (char &c : text)
        if (input.ConsumeBool())
            c = char(std::toupper(static_cast<unsigned char>(c)));
    if (input.ConsumeBool())
        text = " " + text + "\t";
    return text;
}

// The number a record wrote; NaN for a word that is none.
double numberIn(const std::string &word) {
    char *end = nullptr;
    const double value = std::strtod(word.c_str(), &end);
    return end == word.c_str() + word.size() && !word.empty() ? value : std::nan("");
}

// One recorded operation, checked against the grid: "L1".."L3" and "C5".."C8" are the names of the
// layers and of the shown tab's columns.
void check(const std::string &call) {
    std::istringstream words(call);
    std::string operation;
    words >> operation;
    std::vector<std::string> rest;
    for (std::string word; words >> word;)
        rest.push_back(word);
    for (const auto &word : rest) {
        if (word.size() == 36)
            fail("an id that is no layer, column or tab of the grid", call);
        if (word.size() == 2 && word[0] == 'C' && (word[1] < '5' || word[1] > '8'))
            fail("a column of a tab not shown", call);
    }
    const bool firesLayer = operation == "triggerCell" || operation == "layerNextClip" ||
                            operation == "layerPreviousClip" || operation == "ejectLayer";
    if (firesLayer && !rest.empty() && rest[0] == "L2")
        fail("the locked layer is fired", call);
    if (operation == "setOpacity" || operation == "setVolume" || operation == "setMaster" ||
        operation == "setAudioMaster") {
        const double level =
            numberIn(operation.starts_with("setMaster") || operation == "setAudioMaster" ? rest.at(0) : rest.at(1));
        if (!(level >= 0 && level <= 1))
            fail("a level outside 0 to 1", call);
    }
    if (operation == "setTransition") {
        const double ms = numberIn(rest.at(1));
        const auto &known = CompositionOptions::transitions;
        if (!(ms >= 0 && ms <= 10000) ||
            (rest.at(2) != "-" && std::find(known.begin(), known.end(), rest.at(2)) == known.end()))
            fail("a transition outside 0 to 10000 ms or of an unknown type", call);
    }
    if (operation == "setBlend") {
        const auto &known = CompositionOptions::blends;
        if (std::find(known.begin(), known.end(), rest.at(1)) == known.end())
            fail("an unknown blend", call);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    RecordingControl control;
    control.grid = makeGrid(3, 0);
    control.grid->layers[1]->locked = true;
    control.grid->layers[2]->transitionMs = input.ConsumeIntegralInRange<std::int64_t>(0, 10000);
    control.shownTab = makeTabs(*control.grid, {4, 4})[1]->id;
    control.isEnabled = input.ConsumeIntegralInRange(0, 7) != 0;
    control.liveMaster = input.ConsumeProbability<double>();
    control.levels[control.grid->layers[0]->id] = {input.ConsumeProbability<double>(),
                                                   input.ConsumeProbability<double>(), input.ConsumeBool(),
                                                   input.ConsumeBool()};

    const std::string name = pickText(input, names());
    static const std::vector<std::string> keys{"Layer", "Column", "Tab", "Value", "Type"};
    static const std::vector<std::string> values{"1",     "2",     "3",   "4",   "5",       "0",    "-1",
                                                 "50",    "1e308", "nan", "inf", "-0",      "+5",   "0x10",
                                                 "10001", "Fade",  "Cut", "Add", "LumaKey", "Aba 2"};
    ApiParams params;
    const int count = input.ConsumeIntegralInRange(0, 4);
    for (int i = 0; i < count; ++i)
        params[pickText(input, keys)] = pickText(input, values);

    std::optional<std::string> result;
    // The host passes the name in lower case.
    std::string lower = name;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return char(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    const bool handled = CompositionApi::tryRun(control, lower, params, SyncEventCause::api, result);
    if (!handled && (CompositionApi::isCompositionFunction(lower) || !control.calls.empty()))
        fail("a grid function left to the switcher, or a call made for one", lower);
    if (control.calls.size() > 1)
        fail("one call asked the grid twice", lower);
    for (const auto &call : control.calls)
        check(call);
    return 0;
}
