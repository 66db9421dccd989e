#pragma once
// The NDI runtime library, found and opened once per process. Its entry points land in one table of
// functions that every NDI feature copies; when the library is missing or unusable the table is absent
// and `error` says why. Only trusted folders are searched (the folders named by NDI_RUNTIME_DIR_V6, _V5
// and _V4, the program's own lib folder and the system library folders), and a candidate is opened only
// when it and its folder belong to root or this user and neither group nor other users may write them.
// Any thread.
#include "SarvondelStudio/sources/NdiTypes.h"

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace dorv::sources {

// Where the operator downloads the NDI runtime and tools.
inline constexpr const char *ndiDownloadAddress = "https://ndi.video/tools";

struct NdiFunctions {
    ndi::InitializeFn initialize = nullptr;
    ndi::FindCreateV2Fn findCreateV2 = nullptr;
    ndi::FindDestroyFn findDestroy = nullptr;
    ndi::FindWaitForSourcesFn findWaitForSources = nullptr;
    ndi::FindGetCurrentSourcesFn findGetCurrentSources = nullptr;
    ndi::RecvCreateV3Fn recvCreateV3 = nullptr;
    ndi::RecvDestroyFn recvDestroy = nullptr;
    ndi::RecvConnectFn recvConnect = nullptr;
    ndi::RecvCaptureV2Fn recvCaptureV2 = nullptr;
    ndi::RecvFreeVideoV2Fn recvFreeVideoV2 = nullptr;
    ndi::RecvFreeAudioV2Fn recvFreeAudioV2 = nullptr;
    ndi::RecvFreeMetadataFn recvFreeMetadata = nullptr;
    ndi::RecvGetNoConnectionsFn recvGetNoConnections = nullptr;
    ndi::RecvGetPerformanceFn recvGetPerformance = nullptr; // optional from here on
    ndi::SendCreateFn sendCreate = nullptr;
    ndi::SendDestroyFn sendDestroy = nullptr;
    ndi::SendSendVideoAsyncV2Fn sendSendVideoAsyncV2 = nullptr;
    ndi::SendGetNoConnectionsFn sendGetNoConnections = nullptr;
    ndi::SendSetFailoverFn sendSetFailover = nullptr;
};

// The runtime is not available: "Instale o NDI Runtime (…) para usar fontes NDI.".
struct NdiUnavailable : std::runtime_error {
    NdiUnavailable();
};

namespace NdiRuntime {

// The places looked at, in order (whether a file is there or not).
std::vector<std::string> candidatePaths();
// The table; absent when the runtime is unavailable. The first call of any member loads it.
const std::optional<NdiFunctions> &functions();
// Why the runtime is unavailable.
const std::optional<std::string> &error();
// The file that was loaded (or that failed to initialise).
const std::optional<std::string> &path();
// The runtime can send video.
bool canSend();

// The candidate rule over given values: the three folder variables (null when unset), the program's own
// folder, and the multiarch name of this system.
std::vector<std::string> candidatePaths(const char *v6, const char *v5, const char *v4, const std::string &programDir,
                                        const std::string &multiarch);
// The real path of the file when it may be loaded: a regular file, and the folder that holds it, both
// owned by root or by this user and not writable by group or others. That path is the one to open.
std::optional<std::string> trusted(const std::string &path);

} // namespace NdiRuntime

} // namespace dorv::sources
