/*
 * Converts the layout record to and from a JSON object under fixed keys. fromJson starts from a
 * default LayoutState and passes each member's default as the fallback, so an old or partial
 * object keeps the defaults for whatever it lacks. toJson writes all nine keys.
 */
#include "DorvCore/model/LayoutState.h"

#include "DorvCore/json/DotNetJson.h"

#include <string_view>

namespace dorv {

namespace {
namespace LayoutStateKey {
// These texts are what the stored object holds; renaming one leaves values already saved under the
// old key unread.
constexpr std::string_view panelDock = "PanelDock";
constexpr std::string_view panelHeight = "PanelHeight";
constexpr std::string_view panelWidth = "PanelWidth";
constexpr std::string_view decksRowStar = "DecksRowStar";
constexpr std::string_view listRowStar = "ListRowStar";
constexpr std::string_view windowWidth = "WindowWidth";
constexpr std::string_view windowHeight = "WindowHeight";
constexpr std::string_view windowMaximized = "WindowMaximized";
constexpr std::string_view showDeckBars = "ShowDeckBars";
} // namespace LayoutStateKey
} // namespace

LayoutState LayoutState::fromJson(const Json &value) {
    JsonReader in(value);
    LayoutState l;
    l.panelDock = in.readString(LayoutStateKey::panelDock, l.panelDock);
    l.panelHeight = in.readDouble(LayoutStateKey::panelHeight, l.panelHeight);
    l.panelWidth = in.readDouble(LayoutStateKey::panelWidth, l.panelWidth);
    l.decksRowStar = in.readDouble(LayoutStateKey::decksRowStar, l.decksRowStar);
    l.listRowStar = in.readDouble(LayoutStateKey::listRowStar, l.listRowStar);
    l.windowWidth = in.readDouble(LayoutStateKey::windowWidth, l.windowWidth);
    l.windowHeight = in.readDouble(LayoutStateKey::windowHeight, l.windowHeight);
    // These fallbacks are written as the literal true rather than taken from the record, so they
    // must change together with the member defaults.
    l.windowMaximized = in.readBool(LayoutStateKey::windowMaximized, true);
    l.showDeckBars = in.readBool(LayoutStateKey::showDeckBars, true);
    return l;
}

void LayoutState::toJson(JsonWriter &out) const {
    out.encode(LayoutStateKey::panelDock, panelDock);
    out.encodeDouble(LayoutStateKey::panelHeight, panelHeight);
    out.encodeDouble(LayoutStateKey::panelWidth, panelWidth);
    out.encodeDouble(LayoutStateKey::decksRowStar, decksRowStar);
    out.encodeDouble(LayoutStateKey::listRowStar, listRowStar);
    out.encodeDouble(LayoutStateKey::windowWidth, windowWidth);
    out.encodeDouble(LayoutStateKey::windowHeight, windowHeight);
    out.encode(LayoutStateKey::windowMaximized, windowMaximized);
    out.encode(LayoutStateKey::showDeckBars, showDeckBars);
}

} // namespace dorv
