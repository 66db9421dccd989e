#pragma once
// Asks the maker's service whether a newer build exists, downloads the offered package with its detached
// signature into the data folder's "updates" folder, and installs it: the package is verified and
// unpacked, then a fixed script waits for the application to quit, swaps its folder and starts the new
// version. Only the program's own folder, made by the install step (its marker file lists what the step
// put there), is replaced, and only while it holds nothing else.
#include "SarvondelStudio/service/UpdatePackage.h"

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace dorv {

// The service's answer to a version request.
struct UpdateInfo {
    std::string version;
    std::string fileName;
    std::int64_t sizeBytes = 0;
    std::optional<std::string> publishedAt;
    std::string notes;
    std::string url;

    // Throws std::runtime_error when the text is no JSON object or a required key is missing or of
    // another type. Further keys are ignored.
    static UpdateInfo decode(std::string_view json);
};

namespace UpdateService {

// "1.4.2" → {1, 4, 2}; blanks and "v"s around are dropped, empty pieces skipped; none for anything else.
std::optional<std::vector<std::int64_t>> parseVersion(std::string_view text);
// The first version is the higher one; missing trailing parts count as 0.
bool isNewer(const std::vector<std::int64_t> &a, const std::vector<std::int64_t> &than);

// The offer in an answer of the service, judged against the running version: none when the answer
// offers nothing newer that this computer could use. Throws for a body that is no version record.
std::optional<UpdateInfo> judge(int status, std::string_view body, std::string_view runningVersion);

// Checks at `baseUrl` (an https address of the service); `done` gets the offer or none, or the error's
// description, on the main thread. A redirect that was not followed and a status of 500 or more are
// errors: only an answer of the service says that there is nothing newer.
using Done = std::function<void(std::optional<UpdateInfo> offer, std::optional<std::string> error)>;
// True when `baseUrl` gives an address to ask (it names a host).
bool askable(const std::string &baseUrl);
void check(const std::string &baseUrl, Done done);

// The name of the marker file at the top of the program's own folder, made by the install step.
inline constexpr const char *folderMarker = "sarvondel-studio.relocatable";
// Where the install step puts that folder below its prefix; the prefix's bin/ links to its program.
inline constexpr const char *ownFolder = "lib/sarvondel-studio";

// What a marker file says: the version of the folder and every file and link the install step put in
// it, relative to the folder. None for a marker without a version line (an older install step's).
struct FolderRecord {
    std::string version;
    std::set<std::string> files;

    // Lines "version=<v>" and "file=<path>"; other lines are ignored.
    static std::optional<FolderRecord> parse(std::string_view text);
};

// The Ed25519 public key of update packages this build carries (64 hex digits), empty when none.
std::string buildPublicKey();

// "updates" in the data folder, and the package name of an offer there: the last path component of
// `fileName`, or "SarvondelStudio-linux-<version>.tar.gz" when that is empty, "." or "..".
std::string updatesFolder();
std::string packageName(const UpdateInfo &info);

// Downloads the offer's package and its signature (the package URL with ".sig" added to its path) into
// "updates", on the main thread. A package already there with the offered size, and its signature, are
// used again. `done` gets the package's path or the failure.
// A download that brings more than its bound stops there and fails: a package at its offered size and
// this margin (at the unsized bound when the offer gives no size), a signature at a few KiB.
inline constexpr std::int64_t packageMarginBytes = 64 * 1024;
inline constexpr std::int64_t unsizedPackageLimitBytes = std::int64_t(1) << 30;
inline constexpr std::int64_t signatureLimitBytes = 4096;
using Progress = std::function<void(double fraction)>;
using DownloadDone = std::function<void(std::optional<std::string> path, std::optional<UpdateError> error)>;
void download(const UpdateInfo &info, Progress progress, DownloadDone done);

// What an installation replaces and checks with.
struct InstallTarget {
    std::string appFolder; // holds bin/SarvondelStudio
    pid_t pid = 0;         // the process the script waits for
    std::string publicKey; // 64 hex digits
    // Shows the unpacked new version when the app folder cannot be replaced.
    std::function<void(const std::string &folder)> reveal;
    // The package must hold this version (the offered one), newer than `runningVersion`.
    std::string offeredVersion;
    std::string runningVersion;
    // The helper that exchanges the app folder with its new copy; empty: the app folder's own.
    std::string swapHelper;

    // This process and the folder it runs from, with the build's key; `reveal` opens the file manager.
    static InstallTarget running();
};

// The start time of a process (field 22 of /proc/<pid>/stat), none when it is gone.
std::optional<std::string> processStartTime(pid_t pid);

// Where the helper lies in the program's folder.
inline constexpr const char *swapHelperPath = "libexec/sarvondel-swap";
// A failure because an update runs already, or another window runs the program of the app folder.
inline constexpr int underWayCode = 7;

// Takes the update lock (code 7 while another update runs), verifies the package (code 4, the package is
// then deleted), unpacks it into "updates/extract" (code 5 for a hostile entry), finds the new folder
// (code 2 without one) and its version (code 6 when it is not the offered one or not newer than the
// running one), checks that the app folder may be replaced (code 3, the new folder is revealed unless the
// folder's marker is no regular file) and that no other process runs its program (code 7), writes
// "updates/install.sh" and starts it detached with the lock, which it holds until it ends.
// Returns only when the script runs (its process id in `script` when asked) or with the failure.
std::optional<UpdateError> launchInstaller(const std::string &package, const InstallTarget &target,
                                           pid_t *script = nullptr);

} // namespace UpdateService

} // namespace dorv
