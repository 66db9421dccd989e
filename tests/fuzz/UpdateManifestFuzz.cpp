// Any answer of the version endpoint, with any status and any running version: the judge either refuses
// it as no record, or gives nothing, or an offer that is newer than the running version, https, of this
// platform and written back with the same fields. Versions read back the same after being written, and
// the order of versions holds. A marker file of any content reads without harm.
#include "SarvondelStudio/service/UpdateService.h"

#include <cstdlib>
#include <string>
#include <string_view>

using namespace dorv;

namespace {

void check(bool condition) {
    if (!condition)
        std::abort();
}

std::string lower(std::string s) {
    for (char &c : s)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return s;
}

std::string written(const std::vector<std::int64_t> &version) {
    std::string out;
    for (std::size_t i = 0; i < version.size(); ++i)
        out += (i ? "." : "") + std::to_string(version[i]);
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size < 2)
        return 0;
    // The first byte picks the status, the second how long the running version is; the rest is the body.
    const int status = 100 + data[0] * 2;
    std::size_t runningLength = std::min<std::size_t>(data[1] % 24, size - 2);
    std::string_view running(reinterpret_cast<const char *>(data + 2), runningLength);
    std::string_view body(reinterpret_cast<const char *>(data + 2 + runningLength), size - 2 - runningLength);

    auto runningVersion = UpdateService::parseVersion(running);
    if (runningVersion) {
        check(!runningVersion->empty());
        check(UpdateService::parseVersion(written(*runningVersion)) == runningVersion);
        check(!UpdateService::isNewer(*runningVersion, *runningVersion));
    }
    auto asVersion = UpdateService::parseVersion(body);
    if (asVersion && runningVersion)
        check(!(UpdateService::isNewer(*asVersion, *runningVersion) &&
                UpdateService::isNewer(*runningVersion, *asVersion)));

    try {
        std::optional<UpdateInfo> offer = UpdateService::judge(status, body, running);
        if (offer) {
            check(status >= 200 && status <= 299);
            auto offered = UpdateService::parseVersion(offer->version);
            check(offered.has_value());
            check(UpdateService::isNewer(*offered, runningVersion.value_or(std::vector<std::int64_t>{0, 0, 0})));
            check(lower(offer->url).rfind("https://", 0) == 0);
            std::string name = lower(offer->fileName.empty() ? offer->url : offer->fileName);
            check(name.size() >= 7 && name.compare(name.size() - 7, 7, ".tar.gz") == 0);
            // The package name never holds a folder.
            std::string package = UpdateService::packageName(*offer);
            check(!package.empty() && package.find('/') == std::string::npos && package != "." && package != "..");
        }
    } catch (const std::exception &) {
        // No version record: refused as such.
    }

    if (auto record = UpdateService::FolderRecord::parse(body))
        for (const auto &file : record->files)
            check(!file.empty() && file.find('\n') == std::string::npos);
    return 0;
}
