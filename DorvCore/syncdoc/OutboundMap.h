#pragma once
// How values of this computer go out to a sync partner. While this computer was a slave it chose local
// files and devices for the partner's; a document built here sends the partner's own values back for
// them, so that after a change of roles the partner meets its own files and devices again.
#include "DorvCore/util/Uuid.h"

#include <optional>
#include <string>

namespace dorv {

class OutboundMap {
public:
    virtual ~OutboundMap() = default;
    // The path of input `item` (no `layer`) or the source of its composite layer `layer`.
    virtual std::string itemValue(const Uuid &item, const std::optional<Uuid> &layer,
                                  const std::string &value) const = 0;
    // The output's wait-screen image path.
    virtual std::string waitScreen(const std::string &value) const = 0;
    // The device name of the mixer input `input`.
    virtual std::string audioInput(const Uuid &input, const std::string &value) const = 0;
};

// Translates nothing. One shared instance serves every caller.
class IdentityMap final : public OutboundMap {
public:
    static const IdentityMap &shared();
    std::string itemValue(const Uuid &, const std::optional<Uuid> &, const std::string &value) const override {
        return value;
    }
    std::string waitScreen(const std::string &value) const override { return value; }
    std::string audioInput(const Uuid &, const std::string &value) const override { return value; }
};

} // namespace dorv
