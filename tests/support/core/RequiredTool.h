#pragma once
// Tests that check our output against another program (curl, python3, ffmpeg, xmllint, the liblo tools)
// or run under the Brazilian locale need that tool on the machine. On a developer's machine such a test
// skips without it; where the set-up is meant to be complete (a CI run, with CI set, or `./studio test`,
// which sets STUDIO_TEST) a missing tool fails the test, so a set-up step that went missing is seen.
#include <gtest/gtest.h>

#include <string>

namespace dorv::test {

// True when a missing tool must fail the test: CI or STUDIO_TEST is set (and not empty).
bool setupMustBeComplete();

// Whether the tool is there. When it is not and the set-up must be complete, the running test gets a
// failure naming `what`; the test then skips or carries on as its caller decides.
bool toolAvailable(bool available, const std::string &what);

// True when the locale can be switched to (for example "pt_BR.UTF-8"); the process locale is left as it was.
bool haveLocale(const char *name);

// True when the system's python3 (/usr/bin/python3, where the distribution's modules are) can import the
// module.
bool havePythonModule(const std::string &module);

} // namespace dorv::test

// Skips the test (or fails it, see above) unless `available`; `what` names the missing tool.
#define DORV_NEEDS_TOOL(available, what)                                                                               \
    if (::dorv::test::toolAvailable((available), (what))) {                                                            \
    } else                                                                                                             \
        GTEST_SKIP() << (what) << " is not installed"
