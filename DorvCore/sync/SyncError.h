#pragma once
// The one error of all sync code: a Portuguese or system text, shown as it is in logs, close reasons
// and copy errors.
#include <stdexcept>
#include <string>

namespace dorv {

class SyncError : public std::runtime_error {
public:
    explicit SyncError(const std::string &message) : std::runtime_error(message) {}
    std::string message() const { return what(); }
};

} // namespace dorv
