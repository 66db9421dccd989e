/*
 * Chooses between a skip and a failure for a missing tool from two environment variables, and
 * probes the machine for locales and python modules without leaving any change behind.
 */
#include "core/RequiredTool.h"

#include "core/ProcessRun.h"

#include <clocale>
#include <cstdlib>

namespace dorv::test {

namespace {

bool isSet(const char *name) {
    const char *value = std::getenv(name);
    // A variable that is set but empty counts as unset, so CI= does not make the set-up mandatory.
    return value && *value;
}

} // namespace

bool setupMustBeComplete() {
    return isSet("CI") || isSet("STUDIO_TEST");
}

bool toolAvailable(bool available, const std::string &what) {
    if (!available && setupMustBeComplete())
        ADD_FAILURE() << what << " is not installed, and this run (CI or STUDIO_TEST set) needs every tool";
    return available;
}

bool haveLocale(const char *name) {
    const char *current = std::setlocale(LC_ALL, nullptr);
    // The name is copied before the switch because the next setlocale call may overwrite the
    // string it returned.
    const std::string previous = current ? current : "C";
    const bool switched = std::setlocale(LC_ALL, name) != nullptr;
    std::setlocale(LC_ALL, previous.c_str());
    return switched;
}

bool havePythonModule(const std::string &module) {
    // Exit code 0 means the import worked; an interpreter that cannot start gives -1.
    return runProcess({"/usr/bin/python3", "-c", "import " + module}).exitCode == 0;
}

} // namespace dorv::test
