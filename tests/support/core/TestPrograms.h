#pragma once
#include <filesystem>
#include <string>

namespace dorv::test {

// The path of a helper program or folder the build puts beside the running test program (the test
// programs, their helper programs and the stand-in libraries all go to the build's tests folder).
// Found at run time, so that no absolute build path is compiled into the tests.
inline std::string besideTestProgram(const std::string& name) {
    std::error_code error;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
    return (error ? std::filesystem::path(".") : self.parent_path()).append(name).string();
}

} // namespace dorv::test
