#pragma once
// Points the data folder of the test program at a fresh temporary folder before any test runs, so tests
// never touch the real user's files. The data folder is fixed once per process, as in the application.
#include "SarvondelStudio/foundation/Log.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace dorv::test {

class DataHomeEnvironment : public ::testing::Environment {
public:
    DataHomeEnvironment() {
        char pattern[] = "/tmp/dorv-foundation-XXXXXX";
        if (char *made = ::mkdtemp(pattern))
            root_ = made;
        ::setenv("XDG_DATA_HOME", root_.c_str(), 1);
        // The program's socket and claim then lie in that folder too, never beside a real program's.
        ::unsetenv("XDG_RUNTIME_DIR");
    }
    void TearDown() override {
        Log::flush();
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }
    static const std::string &root() { return instance()->root_; }
    static DataHomeEnvironment *instance() {
        static DataHomeEnvironment *environment = [] {
            auto *made = new DataHomeEnvironment();
            ::testing::AddGlobalTestEnvironment(made); // gtest owns it from here
            return made;
        }();
        return environment;
    }

private:
    std::string root_;
};

// Made during static initialisation, before main and before the data folder is first asked for.
inline DataHomeEnvironment *const dataHomeEnvironment = DataHomeEnvironment::instance();

} // namespace dorv::test
