#include "DorvCore/model/LayoutState.h"

#include "DorvCore/json/DotNetJson.h"

#include <string_view>

namespace dorv {

namespace {
namespace K {
constexpr std::string_view panelDock = "PanelDock";
constexpr std::string_view panelHeight = "PanelHeight";
constexpr std::string_view panelWidth = "PanelWidth";
constexpr std::string_view decksRowStar = "DecksRowStar";
constexpr std::string_view listRowStar = "ListRowStar";
constexpr std::string_view windowWidth = "WindowWidth";
constexpr std::string_view windowHeight = "WindowHeight";
constexpr std::string_view windowMaximized = "WindowMaximized";
constexpr std::string_view showDeckBars = "ShowDeckBars";
} // namespace K
} // namespace

LayoutState LayoutState::fromJson(const Json &value) {
    JsonReader in(value);
    LayoutState l;
    l.panelDock = in.readString(K::panelDock, l.panelDock);
    l.panelHeight = in.readDouble(K::panelHeight, l.panelHeight);
    l.panelWidth = in.readDouble(K::panelWidth, l.panelWidth);
    l.decksRowStar = in.readDouble(K::decksRowStar, l.decksRowStar);
    l.listRowStar = in.readDouble(K::listRowStar, l.listRowStar);
    l.windowWidth = in.readDouble(K::windowWidth, l.windowWidth);
    l.windowHeight = in.readDouble(K::windowHeight, l.windowHeight);
    l.windowMaximized = in.readBool(K::windowMaximized, true);
    l.showDeckBars = in.readBool(K::showDeckBars, true);
    return l;
}

void LayoutState::toJson(JsonWriter &out) const {
    out.encode(K::panelDock, panelDock);
    out.encodeDouble(K::panelHeight, panelHeight);
    out.encodeDouble(K::panelWidth, panelWidth);
    out.encodeDouble(K::decksRowStar, decksRowStar);
    out.encodeDouble(K::listRowStar, listRowStar);
    out.encodeDouble(K::windowWidth, windowWidth);
    out.encodeDouble(K::windowHeight, windowHeight);
    out.encode(K::windowMaximized, windowMaximized);
    out.encode(K::showDeckBars, showDeckBars);
}

} // namespace dorv
