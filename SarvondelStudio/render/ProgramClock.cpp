/*
 * Function-local statics give each clock value one instance, made on first use.
 */
#include "SarvondelStudio/render/ProgramClock.h"

namespace dorv::ProgramClock {

Locked<Frame> &frame() {
    static Locked<Frame> value{Frame{}};
    return value;
}

Locked<double> &wall() {
    static Locked<double> value{0.0};
    return value;
}

} // namespace dorv::ProgramClock
