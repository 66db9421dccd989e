#pragma once
// Who caused an action: carried by sync events, by every grid action and by remote-control commands.
// It has a header of its own so that the grid's commands can name it without the sync event record.
#include "DorvCore/json/JsonFwd.h"

#include <array>
#include <string_view>

namespace dorv {

enum class SyncEventCause { operator_, api, trigger, chain, nearEnd, auto_ };

template <> struct DotNetEnumNames<SyncEventCause> {
    static constexpr std::array<std::string_view, 6> names{"Operator", "Api", "Trigger", "Chain", "NearEnd", "Auto"};
};

} // namespace dorv
