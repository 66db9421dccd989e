/*
 * Finds, checks and loads the NDI runtime library once per process and serves its function table.
 * candidatePaths builds the files to try from three environment folders, a lib folder beside the
 * program, and system folders. load walks that list: it skips files trusted rejects, opens each
 * with dlopen, resolves the entry points and calls initialize. The first library that resolves
 * ends the search, even if initialize then fails. state caches the result (table, path, error),
 * and functions, error, path and canSend all read that cache.
 */
#include "SarvondelStudio/sources/NdiRuntime.h"

#include "DorvCore/util/TextTrim.h"
#include "SarvondelStudio/foundation/Log.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

namespace dorv::sources {
namespace {

// Tried in this order inside each folder, newest major version first.
const char *const libraryNames[] = {"libndi.so.6", "libndi.so.5", "libndi.so.4"};

struct State {
    std::optional<NdiFunctions> functions;
    std::optional<std::string> path;
    std::optional<std::string> error;
};

// Casts dlsym's result to the slot's function pointer type and stores it, null when the symbol is
// absent.
template <typename Fn> bool resolveOne(void *library, Fn &slot, const char *name) {
    slot = reinterpret_cast<Fn>(dlsym(library, name));
    return slot != nullptr;
}

// The table, or the name of the first required entry point that is missing.
std::optional<NdiFunctions> resolve(void *library, std::string &missing) {
    // Every required lookup runs while the array is built, before any check. The first missing
    // name in array order is then reported.
    NdiFunctions f;
    struct Required {
        bool ok;
        const char *name;
    };
    const Required required[] = {
        {resolveOne(library, f.initialize, "NDIlib_initialize"), "NDIlib_initialize"},
        {resolveOne(library, f.findCreateV2, "NDIlib_find_create_v2"), "NDIlib_find_create_v2"},
        {resolveOne(library, f.findDestroy, "NDIlib_find_destroy"), "NDIlib_find_destroy"},
        {resolveOne(library, f.findWaitForSources, "NDIlib_find_wait_for_sources"), "NDIlib_find_wait_for_sources"},
        {resolveOne(library, f.findGetCurrentSources, "NDIlib_find_get_current_sources"),
         "NDIlib_find_get_current_sources"},
        {resolveOne(library, f.recvCreateV3, "NDIlib_recv_create_v3"), "NDIlib_recv_create_v3"},
        {resolveOne(library, f.recvDestroy, "NDIlib_recv_destroy"), "NDIlib_recv_destroy"},
        {resolveOne(library, f.recvConnect, "NDIlib_recv_connect"), "NDIlib_recv_connect"},
        {resolveOne(library, f.recvCaptureV2, "NDIlib_recv_capture_v2"), "NDIlib_recv_capture_v2"},
        {resolveOne(library, f.recvFreeVideoV2, "NDIlib_recv_free_video_v2"), "NDIlib_recv_free_video_v2"},
        {resolveOne(library, f.recvFreeAudioV2, "NDIlib_recv_free_audio_v2"), "NDIlib_recv_free_audio_v2"},
        {resolveOne(library, f.recvFreeMetadata, "NDIlib_recv_free_metadata"), "NDIlib_recv_free_metadata"},
        {resolveOne(library, f.recvGetNoConnections, "NDIlib_recv_get_no_connections"),
         "NDIlib_recv_get_no_connections"},
    };
    for (const Required &entry : required)
        if (!entry.ok) {
            missing = entry.name;
            return std::nullopt;
        }
    // Optional entry points are simply left null when absent. diagnostics checks
    // recvGetPerformance and canSend checks the send functions before use.
    resolveOne(library, f.recvGetPerformance, "NDIlib_recv_get_performance");
    resolveOne(library, f.sendCreate, "NDIlib_send_create");
    resolveOne(library, f.sendDestroy, "NDIlib_send_destroy");
    resolveOne(library, f.sendSendVideoAsyncV2, "NDIlib_send_send_video_async_v2");
    resolveOne(library, f.sendGetNoConnections, "NDIlib_send_get_no_connections");
    resolveOne(library, f.sendSetFailover, "NDIlib_send_set_failover");
    return f;
}

// readlink does not null-terminate, so the returned length builds the string. An empty result
// leaves out the program's lib folder.
std::string programDir() {
    char buffer[PATH_MAX];
    ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (length <= 0)
        return {};
    std::string exe(buffer, std::size_t(length));
    auto slash = exe.rfind('/');
    return slash == std::string::npos ? std::string() : exe.substr(0, slash);
}

// Multiarch folder name for the build target; empty elsewhere, which drops /usr/lib/<arch> from
// the search.
std::string multiarch() {
#if defined(__x86_64__)
    return "x86_64-linux-gnu";
#elif defined(__aarch64__)
    return "aarch64-linux-gnu";
#elif defined(__arm__)
    return "arm-linux-gnueabihf";
#elif defined(__i386__)
    return "i386-linux-gnu";
#else
    return {};
#endif
}

bool exists(const std::string &path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0;
}

// Problems from each rejected candidate are kept in order and joined with "; " into one error
// text.
State load() {
    std::vector<std::string> problems;
    for (const std::string &candidate : NdiRuntime::candidatePaths()) {
        if (!exists(candidate))
            continue;
        // A library anyone else can replace would run its code inside this program. The file opened is the
        // one checked: its real path, not the name again (a link could be pointed elsewhere in between).
        std::optional<std::string> checked = NdiRuntime::trusted(candidate);
        if (!checked) {
            problems.push_back(candidate + " ignorada (não é um arquivo comum do root ou deste usuário, protegido "
                                           "contra escrita de outros usuários numa pasta também protegida)");
            continue;
        }
        // RTLD_NOW resolves all of the library's symbols at open, so a broken library fails here
        // rather than at a later call.
        void *library = dlopen(checked->c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!library) {
            if (const char *text = dlerror())
                problems.push_back(text);
            continue;
        }
        std::string missing;
        std::optional<NdiFunctions> table = resolve(library, missing);
        if (!table) {
            problems.push_back(missing + " ausente em " + *checked);
            dlclose(library);
            continue;
        }
        std::string loaded = *checked;
        // dladdr names the file the initialize symbol actually came from, which the log uses in
        // place of the checked path when available.
        Dl_info info{};
        if (dladdr(reinterpret_cast<void *>(table->initialize), &info) && info.dli_fname && *info.dli_fname)
            loaded = info.dli_fname;
        // A library that fails initialize ends the search with that error; no later candidate is
        // tried.
        if (!table->initialize()) {
            const std::string reason = "NDIlib.initialize() retornou false (CPU sem suporte?).";
            Log::write("ndi.log", "runtime " + loaded + ": " + reason);
            return State{std::nullopt, loaded, reason};
        }
        std::string version = "?";
        ndi::VersionFn versionFn = nullptr;
        if (resolveOne(library, versionFn, "NDIlib_version"))
            if (const char *text = versionFn())
                version = text;
        Log::write("ndi.log", "runtime loaded: " + loaded + " (" + version + ")");
        return State{table, loaded, std::nullopt};
    }
    std::string error;
    for (std::size_t i = 0; i < problems.size(); ++i)
        error += (i ? "; " : "") + problems[i];
    // Empty only when no candidate file exists at all.
    if (error.empty())
        error = "libndi.so não encontrada (NDI Runtime não instalado).";
    Log::write("ndi.log", "runtime unavailable: " + error);
    return State{std::nullopt, std::nullopt, error};
}

const State &state() {
    // Function-local static, so load runs once, on the first call from any thread.
    static const State loaded = load();
    return loaded;
}

} // namespace

NdiUnavailable::NdiUnavailable()
    : std::runtime_error(std::string("Instale o NDI Runtime (") + ndiDownloadAddress + ") para usar fontes NDI.") {}

namespace NdiRuntime {

// Example: v6 " /opt/ndi/ ", v5 and v4 null, program "/app/bin", arch "x86_64-linux-gnu". The
// folders are /opt/ndi/ (after TextTrim::whitespace), /app/lib (the part of program before its
// last slash, plus "/lib"), /usr/local/lib, /usr/lib/x86_64-linux-gnu and /usr/lib. One trailing
// slash is dropped, and the three names per folder give 15 paths with duplicates removed.
std::vector<std::string> candidatePaths(const char *v6, const char *v5, const char *v4, const std::string &program,
                                        const std::string &arch) {
    std::vector<std::string> folders;
    for (const char *value : {v6, v5, v4}) {
        if (!value)
            continue;
        std::string folder(TextTrim::whitespace(value));
        if (!folder.empty())
            folders.push_back(folder);
    }
    if (!program.empty()) {
        auto slash = program.rfind('/');
        folders.push_back((slash == std::string::npos ? program : program.substr(0, slash)) + "/lib");
    }
    folders.push_back("/usr/local/lib");
    if (!arch.empty())
        folders.push_back("/usr/lib/" + arch);
    folders.push_back("/usr/lib");
    std::vector<std::string> paths;
    for (const std::string &folder : folders) {
        std::string base = folder.size() > 1 && folder.back() == '/' ? folder.substr(0, folder.size() - 1) : folder;
        for (const char *name : libraryNames) {
            std::string path = base + "/" + name;
            if (std::find(paths.begin(), paths.end(), path) == paths.end())
                paths.push_back(path);
        }
    }
    return paths;
}

std::vector<std::string> candidatePaths() {
    return candidatePaths(std::getenv("NDI_RUNTIME_DIR_V6"), std::getenv("NDI_RUNTIME_DIR_V5"),
                          std::getenv("NDI_RUNTIME_DIR_V4"), programDir(), multiarch());
}

// Resolves links first and checks the real file and its folder. Returning that real path makes
// dlopen open exactly what was checked.
std::optional<std::string> trusted(const std::string &path) {
    char resolved[PATH_MAX];
    if (!realpath(path.c_str(), resolved))
        return std::nullopt;
    // Owned by root or by this user, and writable by nobody else: the file and the folder that holds it
    // (whoever may write the folder may put another file under the name).
    auto guarded = [](const struct stat &info) {
        return (info.st_uid == 0 || info.st_uid == geteuid()) && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
    };
    struct stat file {};
    if (stat(resolved, &file) != 0 || !S_ISREG(file.st_mode) || !guarded(file))
        return std::nullopt;
    const std::string real = resolved;
    // The folder is everything before the last slash: "/usr/lib/libndi.so.6" gives "/usr/lib". For
    // "/libndi.so", max(0, 1) keeps "/".
    const std::string folder = real.substr(0, std::max<std::size_t>(real.rfind('/'), 1));
    struct stat holder {};
    if (stat(folder.c_str(), &holder) != 0 || !S_ISDIR(holder.st_mode) || !guarded(holder))
        return std::nullopt;
    return real;
}

const std::optional<NdiFunctions> &functions() {
    return state().functions;
}

const std::optional<std::string> &error() {
    return state().error;
}

const std::optional<std::string> &path() {
    return state().path;
}

// Only these three send entry points are needed; sendGetNoConnections and sendSetFailover may be
// absent.
bool canSend() {
    const auto &f = functions();
    return f && f->sendCreate && f->sendDestroy && f->sendSendVideoAsyncV2;
}

} // namespace NdiRuntime

} // namespace dorv::sources
