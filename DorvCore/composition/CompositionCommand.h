#pragma once
// A grid command as remote control sends it (OSC or the HTTP/TCP API), and the interface through which
// commands reach the running grid. The grid engine is the interface's only implementation; the command
// runner (CompositionCommandRunner) resolves addresses and values and calls one of its operations.
#include "DorvCore/composition/CompositionSettings.h"
#include "DorvCore/util/Uuid.h"
#include "DorvCore/wire/SyncEventCause.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace dorv {

enum class CompositionCommandKind : int {
    triggerClip = 0,
    triggerColumn,
    nextColumn,
    previousColumn,
    selectClip,
    selectColumn,
    selectLayer,
    layerNextClip,
    layerPreviousClip,
    ejectLayer,
    ejectAll,
    setOpacity,
    setVolume,
    setMaster,
    setAudioMaster,
    setBypass,
    setSolo,
    setTransition,
    setBlend,
    selectTab,
    nextTab,
    previousTab,
};

namespace CompositionCommandKinds {
inline constexpr int count = 22;
// The kind with that raw value; none outside 0 to 21.
inline std::optional<CompositionCommandKind> fromRaw(int raw) {
    if (raw < 0 || raw >= count)
        return std::nullopt;
    return CompositionCommandKind(raw);
}
} // namespace CompositionCommandKinds

// The loosely typed parameters that came over the wire; every field but `kind` may be absent.
struct CompositionCommand {
    CompositionCommandKind kind = CompositionCommandKind::triggerClip;
    std::optional<std::string> layer;  // 1-based number, UUID or name
    std::optional<std::string> column; // the same, among the columns of the tab shown
    std::optional<double> value;       // a level 0 to 1, or milliseconds for setTransition
    std::optional<bool> on;            // setBypass / setSolo; absent toggles
    std::optional<std::string> text;   // transition type or blend name
    std::optional<char> relative;      // '+', '-' or '*' against the current value; else absolute
    std::optional<std::string> tab;    // 1-based number, UUID or tab title

    bool operator==(const CompositionCommand &) const = default;
};

// The running grid as the command layer sees it. Every operation answers a refusal text, or nothing when
// done; the runner passes the text back unchanged. Called on the main thread.
class CompositionControl {
public:
    // The live values of one layer.
    struct LayerLevels {
        double opacity = 1.0;
        double volume = 1.0;
        bool bypass = false;
        bool solo = false;
    };

    virtual ~CompositionControl() = default;

    virtual std::shared_ptr<CompositionSettings> model() const = 0; // the project's grid; null without one
    virtual bool enabled() const = 0;                               // the clip-grid mode runs
    virtual Uuid tabId() const = 0;                                 // the tab shown
    virtual double master() const = 0;                              // live composition master 0 to 1
    virtual double audioMaster() const = 0;                         // live audio master 0 to 1
    virtual LayerLevels layer(const Uuid &layerId) const = 0;

    virtual std::optional<std::string> triggerCell(const Uuid &layerId, const Uuid &columnId, SyncEventCause cause) = 0;
    virtual std::optional<std::string> triggerColumn(const Uuid &columnId, SyncEventCause cause) = 0;
    virtual std::optional<std::string> nextColumn(SyncEventCause cause) = 0;
    virtual std::optional<std::string> previousColumn(SyncEventCause cause) = 0;
    virtual std::optional<std::string> layerNextClip(const Uuid &layerId, SyncEventCause cause) = 0;
    virtual std::optional<std::string> layerPreviousClip(const Uuid &layerId, SyncEventCause cause) = 0;
    virtual std::optional<std::string> ejectLayer(const Uuid &layerId, SyncEventCause cause) = 0;
    virtual std::optional<std::string> ejectAll(SyncEventCause cause) = 0;
    virtual std::optional<std::string> select(const std::optional<Uuid> &layerId,
                                              const std::optional<Uuid> &columnId) = 0;
    virtual std::optional<std::string> selectTab(const Uuid &tabId) = 0;
    virtual std::optional<std::string> setOpacity(const Uuid &layerId, double level, bool commit) = 0;
    virtual std::optional<std::string> setVolume(const Uuid &layerId, double level, bool commit) = 0;
    virtual std::optional<std::string> setMaster(double level, bool commit) = 0;
    virtual std::optional<std::string> setAudioMaster(double level, bool commit) = 0;
    virtual std::optional<std::string> setBypass(const Uuid &layerId, bool on) = 0;
    virtual std::optional<std::string> setSolo(const Uuid &layerId, bool on) = 0;
    // `ms` within 0 to 10000; an absent type keeps the layer's current type.
    virtual std::optional<std::string> setTransition(const Uuid &layerId, std::int64_t ms,
                                                     const std::optional<std::string> &type) = 0;
    virtual std::optional<std::string> setBlend(const Uuid &layerId, const std::string &blend) = 0;

    // Following a sync master: corrections that bring a layer to what the master's grid plays. They are
    // the master's decisions, not an operator's: a locked layer or slave takes them, and they raise no grid
    // event. Positions are places in the clip in ms; one that is not a number, lies before the in point or
    // beyond the end is brought into the clip.
    // Starts the layer's cell of the column at the position, playing or paused; without a column the layer
    // is ejected.
    virtual std::optional<std::string> startRemote(const Uuid &layerId, const std::optional<Uuid> &columnId,
                                                   double positionMs, bool playing) = 0;
    // Takes the layer's clip off air at once; nothing when the layer plays nothing.
    virtual std::optional<std::string> ejectRemote(const Uuid &layerId) = 0;
    // Moves the layer's clip to the position; nothing when the layer plays nothing.
    virtual std::optional<std::string> seekRemote(const Uuid &layerId, double positionMs) = 0;
    // Plays or pauses the layer's clip; nothing when the layer plays nothing.
    virtual std::optional<std::string> setPlayingRemote(const Uuid &layerId, bool playing) = 0;
};

namespace CompositionCommandRunner {
// Checks the command against the grid, resolves its addresses in the tab shown, applies the value rules
// and calls one operation of `control`. Absent when done, else the refusal text. `commit` goes only to
// the four level operations. Never throws.
std::optional<std::string> run(CompositionControl &control, const CompositionCommand &command, SyncEventCause cause,
                               bool commit);
} // namespace CompositionCommandRunner

} // namespace dorv
