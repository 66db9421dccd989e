// Any datagram through the OSC server's whole path short of the socket: decode, map every message,
// run every command against a small grid and answer every query from a fixed state. Nothing may crash
// or throw; a query names an address; the cheap answer count equals the answer built; every answer
// message matches its query.
#include "../DorvCore/composition/GridFixture.h"
#include "../DorvCore/composition/RecordingControl.h"

#include "DorvCore/composition/CompositionApiSnapshot.h"
#include "DorvCore/live/OscCodec.h"
#include "DorvCore/live/ResolumeOscMap.h"

#include <cstdlib>

using namespace dorv;

namespace {

// Builds the query state once, on the first call: three columns named C1 to C3 and three layers,
// where only layer 2 has clip 3, is "Running" and has its column-3 cell connected, and layers 1
// and 3 are "Empty" with no cell connected. ResolumeOscMap::state turns this snapshot into the
// messages that every query is answered from.
const std::vector<OscMessage> &fixedState() {
    static const std::vector<OscMessage> state = [] {
        CompositionApiSnapshot snapshot;
        for (int c = 1; c <= 3; ++c) {
            CompositionApiColumn column;
            column.number = c;
            column.name = "C" + std::to_string(c);
            snapshot.columns.push_back(column);
        }
        for (int l = 1; l <= 3; ++l) {
            CompositionApiLayer layer;
            layer.number = l;
            layer.clip = l == 2 ? 3 : 0;
            layer.state = l == 2 ? "Running" : "Empty";
            for (int c = 1; c <= 3; ++c) {
                CompositionApiCell cell;
                cell.column = c;
                cell.connected = l == 2 && c == 3;
                layer.cells.push_back(cell);
            }
            snapshot.layers.push_back(layer);
        }
        return ResolumeOscMap::state(snapshot);
    }();
    return state;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    // The control and its 3-by-3 grid, with the one cell made by putCell(1, 2), are static, so
    // commands from earlier inputs leave their effects for later ones.
    static test::RecordingControl control = [] {
        test::RecordingControl made;
        made.grid = test::makeGrid(3, 3);
        test::putCell(*made.grid, 1, 2);
        return made;
    }();
    const auto &state = fixedState();
    for (const auto &message : OscCodec::parse(std::span<const std::uint8_t>(data, size))) {
        const OscInput input = ResolumeOscMap::map(message);
        switch (input.kind) {
        case OscInput::Kind::command: {
            if (!input.command)
                std::abort();
            // Opacity and volume commands run with the last argument false, and every other kind
            // runs with it true, so both settings of that flag are reached.
            const bool fader = input.command->kind == CompositionCommandKind::setOpacity ||
                               input.command->kind == CompositionCommandKind::setVolume;
            (void)CompositionCommandRunner::run(control, *input.command, SyncEventCause::api, !fader);
            // Because the control outlives each input, its record of calls would grow without
            // limit; clearing it past 1024 entries keeps memory bounded.
            if (control.calls.size() > 1024)
                control.calls.clear();
            break;
        }
        case OscInput::Kind::query: {
            if (input.text.empty() || input.text[0] != '/')
                std::abort();
            const auto answer = ResolumeOscMap::answer(input.text, state);
            // The count that is computed without building the replies must equal the number of
            // replies actually built.
            if (ResolumeOscMap::answerCount(input.text, state) != answer.size())
                std::abort();
            for (const auto &reply : answer)
                if (!ResolumeOscMap::match(input.text, reply.address))
                    std::abort();
            break;
        }
        // An ignored message must still carry text.
        case OscInput::Kind::ignored:
            if (input.text.empty())
                std::abort();
            break;
        }
    }
    return 0;
}
