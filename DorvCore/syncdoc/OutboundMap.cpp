/*
 * Holds the single IdentityMap, built on the first call and then reused.
 */
#include "DorvCore/syncdoc/OutboundMap.h"

namespace dorv {

const IdentityMap &IdentityMap::shared() {
    static const IdentityMap instance;
    return instance;
}

} // namespace dorv
