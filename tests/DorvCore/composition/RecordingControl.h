/*
 * Stands in for the grid's CompositionControl: query overrides return public fields the test sets,
 * and every operation appends one line to calls and returns answer. A test fills grid first, since
 * each line names its ids through it, sets levels or answer as needed, runs the command code, then
 * compares calls or last(). Lines stay in call order.
 */
#pragma once
// A CompositionControl for tests: records every operation it receives as one line of text and keeps
// live levels per layer, so a test can assert what the command layer asked of the grid.
#include "DorvCore/composition/CompositionCommand.h"

#include <charconv>
#include <map>
#include <string>
#include <vector>

namespace dorv::test {

class RecordingControl : public CompositionControl {
public:
    // Must be set before any operation is recorded, because name walks its layers and columns.
    std::shared_ptr<CompositionSettings> grid;
    bool isEnabled = true;
    Uuid shownTab;
    double liveMaster = 1.0;
    double liveAudioMaster = 1.0;
    // Levels per layer id; layer() gives default LayerLevels for ids not in the map.
    std::map<Uuid, LayerLevels> levels;
    std::vector<std::string> calls;
    // nullopt unless set; the same value is returned by every operation.
    std::optional<std::string> answer; // what every operation answers

    std::shared_ptr<CompositionSettings> model() const override { return grid; }
    bool enabled() const override { return isEnabled; }
    Uuid tabId() const override { return shownTab; }
    double master() const override { return liveMaster; }
    double audioMaster() const override { return liveAudioMaster; }
    LayerLevels layer(const Uuid &id) const override {
        auto found = levels.find(id);
        return found == levels.end() ? LayerLevels{} : found->second;
    }

    // Only the api cause shows in the line (" api"); every other cause records the same text.
    std::optional<std::string> triggerCell(const Uuid &l, const Uuid &c, SyncEventCause cause) override {
        return record("triggerCell " + name(l) + " " + name(c) + causeText(cause));
    }
    std::optional<std::string> triggerColumn(const Uuid &c, SyncEventCause cause) override {
        return record("triggerColumn " + name(c) + causeText(cause));
    }
    std::optional<std::string> nextColumn(SyncEventCause cause) override {
        return record("nextColumn" + causeText(cause));
    }
    std::optional<std::string> previousColumn(SyncEventCause cause) override {
        return record("previousColumn" + causeText(cause));
    }
    // These operations take a cause but leave it out of the line.
    std::optional<std::string> layerNextClip(const Uuid &l, SyncEventCause) override {
        return record("layerNextClip " + name(l));
    }
    std::optional<std::string> layerPreviousClip(const Uuid &l, SyncEventCause) override {
        return record("layerPreviousClip " + name(l));
    }
    std::optional<std::string> ejectLayer(const Uuid &l, SyncEventCause) override {
        return record("ejectLayer " + name(l));
    }
    std::optional<std::string> ejectAll(SyncEventCause) override { return record("ejectAll"); }
    // A missing layer or clip shows as "-".
    std::optional<std::string> select(const std::optional<Uuid> &l, const std::optional<Uuid> &c) override {
        return record("select " + (l ? name(*l) : "-") + " " + (c ? name(*c) : "-"));
    }
    std::optional<std::string> selectTab(const Uuid &t) override { return record("selectTab " + name(t)); }
    std::optional<std::string> setOpacity(const Uuid &l, double v, bool commit) override {
        // commit appends " commit"; otherwise the line ends at the value, e.g. "setOpacity L1
        // 0.5".
        return record("setOpacity " + name(l) + " " + number(v) + (commit ? " commit" : ""));
    }
    std::optional<std::string> setVolume(const Uuid &l, double v, bool commit) override {
        return record("setVolume " + name(l) + " " + number(v) + (commit ? " commit" : ""));
    }
    std::optional<std::string> setMaster(double v, bool commit) override {
        return record("setMaster " + number(v) + (commit ? " commit" : ""));
    }
    std::optional<std::string> setAudioMaster(double v, bool commit) override {
        return record("setAudioMaster " + number(v) + (commit ? " commit" : ""));
    }
    std::optional<std::string> setBypass(const Uuid &l, bool on) override {
        return record("setBypass " + name(l) + (on ? " on" : " off"));
    }
    std::optional<std::string> setSolo(const Uuid &l, bool on) override {
        return record("setSolo " + name(l) + (on ? " on" : " off"));
    }
    // A missing transition type shows as "-", e.g. "setTransition L2 500 -".
    std::optional<std::string> setTransition(const Uuid &l, std::int64_t ms,
                                             const std::optional<std::string> &type) override {
        return record("setTransition " + name(l) + " " + std::to_string(ms) + " " + (type ? *type : "-"));
    }
    std::optional<std::string> setBlend(const Uuid &l, const std::string &blend) override {
        return record("setBlend " + name(l) + " " + blend);
    }
    std::optional<std::string> startRemote(const Uuid &l, const std::optional<Uuid> &c, double ms,
                                           bool playing) override {
        return record("startRemote " + name(l) + " " + (c ? name(*c) : "-") + " " + number(ms) +
                      (playing ? " playing" : " paused"));
    }
    std::optional<std::string> ejectRemote(const Uuid &l) override { return record("ejectRemote " + name(l)); }
    std::optional<std::string> seekRemote(const Uuid &l, double ms) override {
        return record("seekRemote " + name(l) + " " + number(ms));
    }
    std::optional<std::string> setPlayingRemote(const Uuid &l, bool playing) override {
        return record("setPlayingRemote " + name(l) + (playing ? " play" : " pause"));
    }

    // Empty string when nothing was recorded.
    std::string last() const { return calls.empty() ? std::string() : calls.back(); }

    // Names in the records: "L1", "C3", "T2" by 1-based position in the whole grid, else the id text.
    std::string name(const Uuid &id) const {
        // Layers are searched first, then columns, then tabs, so an id in two lists takes the
        // first name; absent tabs are skipped.
        for (std::size_t i = 0; i < grid->layers.size(); ++i)
            if (grid->layers[i]->id == id)
                return "L" + std::to_string(i + 1);
        for (std::size_t i = 0; i < grid->columns.size(); ++i)
            if (grid->columns[i]->id == id)
                return "C" + std::to_string(i + 1);
        if (grid->tabs)
            for (std::size_t i = 0; i < grid->tabs->size(); ++i)
                if ((*grid->tabs)[i]->id == id)
                    return "T" + std::to_string(i + 1);
        // Ids not in the grid fall back to their own text.
        return id.toString();
    }

private:
    // Records before answering, so calls holds the operation whatever answer is.
    std::optional<std::string> record(std::string call) {
        calls.push_back(std::move(call));
        return answer;
    }
    // to_chars with no format gives the shortest text that reads back as the same double, so 1.0
    // prints as "1" and 0.25 as "0.25".
    static std::string number(double v) {
        char text[32];
        auto end = std::to_chars(text, text + sizeof text, v).ptr;
        return std::string(text, end);
    }
    static std::string causeText(SyncEventCause cause) { return cause == SyncEventCause::api ? " api" : ""; }
};

} // namespace dorv::test
