#pragma once
// Questions the output tests ask the stand-in NDI runtime this process loaded (from the folder that
// NDI_RUNTIME_DIR_V6 names).
#include "SarvondelStudio/sources/NdiRuntime.h"

#include <dlfcn.h>

#include <cstdint>
#include <cstdlib>
#include <string>

namespace dorv::test {

// The loaded stand-in runtime, loading it first; null when it is not the runtime in use.
inline void *fakeNdiRuntime() {
    sources::NdiRuntime::functions();
    const char *root = std::getenv("NDI_RUNTIME_DIR_V6");
    return dlopen((std::string(root ? root : "") + "/libndi.so.6").c_str(), RTLD_NOW | RTLD_NOLOAD);
}

// Frames the stand-in's sender of that name sent, with its width; -1 when there is no such sender, -2
// without the stand-in.
inline std::int64_t fakeNdiSent(const std::string &name, int *width = nullptr) {
    void *library = fakeNdiRuntime();
    if (!library)
        return -2;
    using Fn = std::int64_t (*)(const char *, std::int64_t *, int *, int *, std::uint32_t *, int *);
    auto sent = reinterpret_cast<Fn>(dlsym(library, "fakendi_sent"));
    dlclose(library);
    std::int64_t timecode = 0;
    int rateN = 0, rateD = 0, w = 0;
    std::uint32_t code = 0;
    std::int64_t frames = sent ? sent(name.c_str(), &timecode, &rateN, &rateD, &code, &w) : -2;
    if (width)
        *width = w;
    return frames;
}

} // namespace dorv::test
