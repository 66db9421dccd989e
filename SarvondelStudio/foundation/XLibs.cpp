/*
 * Resolves the X11 and RandR entry points once, through dlopen and dlsym, into a function-local
 * static that the language initializes a single time, even when first calls come together. If a
 * library fails to open, its handle is null, load stores null in every slot and the group's flag
 * stays false.
 */
#include "SarvondelStudio/foundation/XLibs.h"

#include <dlfcn.h>

#include <initializer_list>

namespace dorv {

namespace {

template <typename Function> bool load(void *library, Function &slot, const char *symbol) {
    // A null library leaves the slot empty rather than searching the global scope; the result
    // tells whether the symbol was found.
    slot = library ? reinterpret_cast<Function>(dlsym(library, symbol)) : nullptr;
    return slot != nullptr;
}

// Every call is looked up before the group is judged, so none is left half-set by a short-circuit.
bool all(std::initializer_list<bool> found) {
    for (bool f : found)
        if (!f)
            return false;
    return true;
}

} // namespace

const XLibs &XLibs::shared() {
    static const XLibs libs = [] {
        XLibs l;
        // RTLD_NOW resolves everything at open, and RTLD_LOCAL keeps the symbols out of the global
        // namespace. The handles are never closed.
        void *x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
        void *xrandr = dlopen("libXrandr.so.2", RTLD_NOW | RTLD_LOCAL);
        l.x11 = all({load(x11, l.openDisplay, "XOpenDisplay"), load(x11, l.closeDisplay, "XCloseDisplay"),
                     load(x11, l.defaultScreen, "XDefaultScreen"), load(x11, l.displayWidth, "XDisplayWidth"),
                     load(x11, l.displayHeight, "XDisplayHeight"), load(x11, l.defaultRoot, "XDefaultRootWindow")});
        l.randrOutputs =
            all({load(xrandr, l.queryExtension, "XRRQueryExtension"),
                 load(xrandr, l.resources, "XRRGetScreenResourcesCurrent"),
                 load(xrandr, l.freeResources, "XRRFreeScreenResources"),
                 load(xrandr, l.outputInfo, "XRRGetOutputInfo"), load(xrandr, l.freeOutputInfo, "XRRFreeOutputInfo"),
                 load(xrandr, l.crtcInfo, "XRRGetCrtcInfo"), load(xrandr, l.freeCrtcInfo, "XRRFreeCrtcInfo")});
        // The monitor calls form their own group, so a libXrandr without them still sets
        // randrOutputs.
        l.randrMonitors =
            all({load(xrandr, l.getMonitors, "XRRGetMonitors"), load(xrandr, l.freeMonitors, "XRRFreeMonitors")});
        return l;
    }();
    return libs;
}

} // namespace dorv
