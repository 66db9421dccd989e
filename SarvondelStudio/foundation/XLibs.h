#pragma once
// libX11 and libXrandr, opened at run time so that the program also runs where they are missing. The
// pointers carry the libraries' own declarations, so this header brings the X headers and their macros
// (None, Bool, Status...): include it from .cpp files only, after every other include.
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

namespace dorv {

struct XLibs {
    // libX11
    decltype(&XOpenDisplay) openDisplay = nullptr;
    decltype(&XCloseDisplay) closeDisplay = nullptr;
    decltype(&XDefaultScreen) defaultScreen = nullptr;
    decltype(&XDisplayWidth) displayWidth = nullptr;
    decltype(&XDisplayHeight) displayHeight = nullptr;
    decltype(&XDefaultRootWindow) defaultRoot = nullptr;
    // RandR screen resources: outputs, their modes and the CRTCs that light them
    decltype(&XRRQueryExtension) queryExtension = nullptr;
    decltype(&XRRGetScreenResourcesCurrent) resources = nullptr;
    decltype(&XRRFreeScreenResources) freeResources = nullptr;
    decltype(&XRRGetOutputInfo) outputInfo = nullptr;
    decltype(&XRRFreeOutputInfo) freeOutputInfo = nullptr;
    decltype(&XRRGetCrtcInfo) crtcInfo = nullptr;
    decltype(&XRRFreeCrtcInfo) freeCrtcInfo = nullptr;
    // RandR monitors (the rectangles the desktop shows)
    decltype(&XRRGetMonitors) getMonitors = nullptr;
    decltype(&XRRFreeMonitors) freeMonitors = nullptr;

    // Each flag is set when every call of its group was found; a call not found stays empty.
    bool x11 = false;
    bool randrOutputs = false;
    bool randrMonitors = false;

    // Opened once, on first use, and kept open for the life of the process.
    static const XLibs &shared();
};

} // namespace dorv
