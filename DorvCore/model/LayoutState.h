#pragma once
// The main window's layout saved with the project: where the tool panel is docked and its size, the
// relative heights of the decks row and the inputs list, the window size and the deck time bars. The
// main window enforces its own minimum sizes and dock names; this record only carries the values.
#include "DorvCore/json/JsonFwd.h"

#include <string>

namespace dorv {

struct LayoutState {
    std::string panelDock = "Bottom"; // the side where the tool panel is docked, as the window names it
    double panelHeight = 250;         // points, docked at the bottom
    double panelWidth = 420;          // points, docked at a side
    double decksRowStar = 2.2;        // relative height of the decks row
    double listRowStar = 3.0;         // relative height of the inputs list
    double windowWidth = 0;           // points; 0 = not recorded
    double windowHeight = 0;          // points; 0 = not recorded
    bool windowMaximized = true;
    bool showDeckBars = true;

    bool operator==(const LayoutState &) const = default;

    // Throws JsonDecodeError only when `value` is not an object.
    static LayoutState fromJson(const Json &value);
    void toJson(JsonWriter &out) const;
};

} // namespace dorv
