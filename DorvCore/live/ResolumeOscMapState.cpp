/*
 * Builds the whole feedback list for one grid snapshot, each message carrying a single argument
 * made by one(). state walks each layer, places its cells on the snapshot's column list, and emits
 * per clip its connected state, its name and, for connected clips, a duration; then it emits the
 * layer position. It then emits each column's connected state and name, each layer's levels, and
 * last the master level under two addresses. The order of these passes fixes the order of the
 * list, which changes relies on when it compares a tick position by position.
 */
#include "DorvCore/live/ResolumeOscMap.h"

#include "DorvCore/composition/CompositionApiSnapshot.h"

#include <algorithm>
#include <string>
#include <unordered_map>

namespace dorv::ResolumeOscMap {

namespace {

OscMessage one(std::string address, OscValue value) {
    OscMessage message{std::move(address), {}};
    message.args.reserve(1);
    message.args.push_back(std::move(value));
    return message;
}

float ratio(double value) {
    return static_cast<float>(value);
}

} // namespace

std::vector<OscMessage> state(const CompositionApiSnapshot &snapshot) {
    const auto &columns = snapshot.columns;
    std::vector<OscMessage> out;
    out.reserve(snapshot.layers.size() * (columns.size() * 2 + 8) + columns.size() * 2 + 2);

    // Column number -> position in `columns`, so that each layer's cells are placed in one pass.
    std::unordered_map<std::int64_t, std::size_t> columnIndex;
    columnIndex.reserve(columns.size());
    std::vector<std::string> columnText(columns.size());
    for (std::size_t i = 0; i < columns.size(); ++i) {
        columnIndex.emplace(columns[i].number, i);
        columnText[i] = std::to_string(columns[i].number);
    }
    std::vector<bool> columnFilled(columns.size(), false);
    std::vector<const CompositionApiCell *> cellAt(columns.size());

    std::string address;
    // Reads `address` by reference, so each block sets the prefix before calling at with a tail.
    const auto at = [&](std::string_view tail) {
        std::string text;
        text.reserve(address.size() + tail.size());
        text += address;
        text += tail;
        return text;
    };
    for (const auto &layer : snapshot.layers) {
        // cellAt is shared by all layers and must be cleared for each one; cells whose column is
        // missing from snapshot.columns are skipped.
        std::fill(cellAt.begin(), cellAt.end(), nullptr);
        for (const auto &cell : layer.cells) {
            auto found = columnIndex.find(cell.column);
            if (found == columnIndex.end())
                continue;
            columnFilled[found->second] = true;
            if (!cellAt[found->second])
                cellAt[found->second] = &cell; // the first cell of a column counts
        }
        const std::string base = "/composition/layers/" + std::to_string(layer.number);
        const double durationMs = double(layer.durationMs);
        // Fraction of the duration played, clamped to 0..1: 2500 of 10000 ms gives 0.25; a
        // duration under 1 ms gives 0 instead of dividing by zero.
        const float position =
            ratio(durationMs >= 1 ? std::clamp(double(layer.positionMs) / durationMs, 0.0, 1.0) : 0.0);
        // Starts at columns.size() to mean no connected clip; otherwise it holds the last
        // connected column in column order.
        std::size_t lastConnected = columns.size();
        for (std::size_t i = 0; i < columns.size(); ++i) {
            const CompositionApiCell *cell = cellAt[i];
            address = base;
            address += "/clips/";
            address += columnText[i];
            const bool connected = cell && cell->connected;
            // 3 for a connected cell, 1 for a cell that is present but not connected, 0 for an
            // empty column.
            out.push_back(one(at("/connected"), OscValue::Int(connected ? 3 : cell ? 1 : 0)));
            out.push_back(one(at("/name"), OscValue::String(cell ? cell->name : std::string())));
            if (connected) {
                // Uses the layer's duration over the seven-day full scale: 60000 ms gives 60 /
                // 604800.
                out.push_back(one(at("/transport/position/behaviour/duration"),
                                  OscValue::Float(ratio(durationMs / 1000.0 / maxDurationSeconds))));
                lastConnected = i;
            }
        }
        address = base;
        out.push_back(one(at("/position"), OscValue::Float(position)));
        // The transport position goes only under the last connected clip, and only when the layer
        // has one.
        if (lastConnected < columns.size()) {
            address = base + "/clips/" + columnText[lastConnected];
            out.push_back(one(at("/transport/position"), OscValue::Float(position)));
        }
    }

    for (std::size_t i = 0; i < columns.size(); ++i) {
        address = "/composition/columns/" + columnText[i];
        // 3 for the snapshot's current column, 1 when any layer has a cell in it, else 0.
        const int connected = columns[i].number == snapshot.column ? 3 : columnFilled[i] ? 1 : 0;
        out.push_back(one(at("/connected"), OscValue::Int(connected)));
        out.push_back(one(at("/name"), OscValue::String(columns[i].name)));
    }

    for (const auto &layer : snapshot.layers) {
        address = "/composition/layers/" + std::to_string(layer.number);
        // Levels from 0..100 divided by 100, so 75 gives 0.75.
        out.push_back(one(at("/video/opacity"), OscValue::Float(ratio(double(layer.opacity) / 100.0))));
        out.push_back(one(at("/audio/volume"), OscValue::Float(ratio(double(layer.volume) / 100.0))));
        out.push_back(one(at("/bypassed"), OscValue::Int(layer.bypass ? 1 : 0)));
        out.push_back(one(at("/solo"), OscValue::Int(layer.solo ? 1 : 0)));
        out.push_back(
            one(at("/transition/duration"),
                OscValue::Float(ratio(std::clamp(double(layer.transitionMs) / transitionScaleMs, 0.0, 1.0)))));
    }

    const float master = ratio(double(snapshot.master) / 100.0);
    // The same master level is sent under both addresses.
    out.push_back(one("/composition/master", OscValue::Float(master)));
    out.push_back(one("/composition/video/opacity", OscValue::Float(master)));
    return out;
}

} // namespace dorv::ResolumeOscMap
