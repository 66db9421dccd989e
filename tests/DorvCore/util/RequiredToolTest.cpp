// A tool a test needs that is missing: a skip on a developer's machine, a failure in a run that must
// have every tool (CI, ./studio test).
#include "core/RequiredTool.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace {

// Sets (or, with none, removes) an environment variable for the object's lifetime.
class Variable {
public:
    Variable(const char *name, std::optional<std::string> value) : name_(name) {
        if (const char *old = std::getenv(name))
            saved_ = old;
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
    }
    ~Variable() {
        if (saved_)
            ::setenv(name_, saved_->c_str(), 1);
        else
            ::unsetenv(name_);
    }

private:
    const char *name_;
    std::optional<std::string> saved_;
};

bool missingToolFails(std::optional<std::string> ci, std::optional<std::string> studio) {
    Variable first("CI", std::move(ci)), second("STUDIO_TEST", std::move(studio));
    ::testing::TestPartResultArray results;
    {
        ::testing::ScopedFakeTestPartResultReporter reporter(
            ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &results);
        EXPECT_TRUE(dorv::test::toolAvailable(true, "present"));
        EXPECT_FALSE(dorv::test::toolAvailable(false, "absent-tool"));
    }
    return results.size() == 1 &&
           std::string(results.GetTestPartResult(0).message()).find("absent-tool") != std::string::npos;
}

} // namespace

TEST(RequiredTool, AMissingToolFailsOnlyWhereTheSetUpMustBeComplete) {
    struct Case {
        std::optional<std::string> ci, studio;
        bool fails;
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt, false},
        {std::string(), std::string(), false},
        {std::string("true"), std::nullopt, true},
        {std::nullopt, std::string("1"), true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(missingToolFails(c.ci, c.studio), c.fails)
            << "CI=" << c.ci.value_or("(unset)") << " STUDIO_TEST=" << c.studio.value_or("(unset)");
    EXPECT_TRUE(dorv::test::haveLocale("C"));
    EXPECT_FALSE(dorv::test::haveLocale("xx_NOWHERE.UTF-8"));
}
