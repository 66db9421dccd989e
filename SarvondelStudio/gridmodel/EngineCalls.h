#pragma once
// Calls into the composition engine that the grid needs and that an engine may not offer yet; each falls
// back to the nearest thing the engine has. Main thread only.
#include "SarvondelStudio/engine/CompositionEngine.h"

#include <optional>
#include <string>

namespace dorv::EngineCalls {

// Makes the column the selection with no layer selected.
template <typename Engine> std::optional<std::string> selectWholeColumn(Engine &engine, const Uuid &columnId) {
    if constexpr (requires { engine.selectWholeColumn(columnId); })
        return engine.selectWholeColumn(columnId);
    else
        return engine.select(std::nullopt, columnId);
}

// Writes the pending live values now (`now`) or after the engine's short delay.
template <typename Engine> void commitLater(Engine &engine, bool now) {
    if constexpr (requires { engine.commitLater(now); })
        engine.commitLater(now);
    else if (now)
        engine.commitPending();
}

// The sound of every clip on air follows the cells' audio at once.
template <typename Engine> void applyAudio(Engine &engine, double nowMs) {
    if constexpr (requires { engine.applyAudio(nowMs); })
        engine.applyAudio(nowMs);
}

// The engine's current load warning.
template <typename Engine> std::optional<std::string> loadWarning(const Engine &engine) {
    if constexpr (requires { engine.loadWarning(); })
        return engine.loadWarning();
    else
        return std::nullopt;
}

// The column of the layer's start that waits in a start batch.
template <typename Engine> std::optional<Uuid> pendingColumnId(const Engine &engine, const Uuid &layerId) {
    if constexpr (requires { engine.pendingColumnId(layerId); }) {
        return engine.pendingColumnId(layerId);
    } else {
        for (const auto &player : engine.players())
            if (player->layerId == layerId)
                return player->pending ? player->pending->columnId : std::nullopt;
        return std::nullopt;
    }
}

} // namespace dorv::EngineCalls
