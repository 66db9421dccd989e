#pragma once
#include "core/RequiredTool.h"

#include <clocale>
#include <string>

// Switches the whole process locale for the lifetime of the object, so texts that must not depend on
// it can be checked under a locale with a decimal comma. `active()` is false when the locale is not
// installed; where the set-up must be complete (see RequiredTool.h) that fails the running test.
class LocaleSwitch {
public:
    explicit LocaleSwitch(const char *name) {
        const char *current = std::setlocale(LC_ALL, nullptr);
        previous_ = current ? current : "C";
        active_ = std::setlocale(LC_ALL, name) != nullptr;
        dorv::test::toolAvailable(active_, std::string("the ") + name + " locale");
    }
    ~LocaleSwitch() { std::setlocale(LC_ALL, previous_.c_str()); }
    LocaleSwitch(const LocaleSwitch &) = delete;
    LocaleSwitch &operator=(const LocaleSwitch &) = delete;
    bool active() const { return active_; }

private:
    std::string previous_;
    bool active_ = false;
};

// The locales every number text is checked under.
inline constexpr const char *numberTextLocales[] = {"C", "pt_BR.UTF-8"};
