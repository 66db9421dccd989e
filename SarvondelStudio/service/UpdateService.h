#pragma once
// Asks the maker's service whether a newer build exists. Only the check: nothing is downloaded or run
// from here; an offer is shown to the operator, who gets it from the download page.
#include <cstdint>
#include <functional>
#include <optional>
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
// description, on the main thread.
using Done = std::function<void(std::optional<UpdateInfo> offer, std::optional<std::string> error)>;
void check(const std::string &baseUrl, Done done);

} // namespace UpdateService

} // namespace dorv
