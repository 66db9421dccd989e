#pragma once
// An X server of the calling process's own: Xvfb on the first free display number, ended with the object
// and, should the process die first, by the kernel (the server is told to go when its parent goes).
// Test programs running at the same time on one shared server take focus and screen space from each
// other; on a server of their own they cannot.
#include <string>
#include <vector>

namespace dorv::test {

class PrivateXServer {
public:
    // Each entry is one X screen, "<width>x<height>x<depth>".
    explicit PrivateXServer(const std::vector<std::string> &screens = {"1920x1080x24"});
    ~PrivateXServer();
    PrivateXServer(const PrivateXServer &) = delete;
    PrivateXServer &operator=(const PrivateXServer &) = delete;

    bool ready() const { return !name_.empty(); }
    // ":<number>", empty when the server did not start.
    const std::string &name() const { return name_; }

private:
    int pid_ = -1;
    std::string name_;
};

} // namespace dorv::test
