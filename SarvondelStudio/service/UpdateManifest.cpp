/*
 * Decodes the service's JSON offer into UpdateInfo and holds the pure rules for judging it:
 * version parsing and comparison, whether an answer is an offer to take, the local package name,
 * and the parsing of a folder record made of "version=" and "file=" lines. decode throws
 * std::runtime_error with a Portuguese message on a malformed answer. The other functions report a
 * rejection through an empty optional or false.
 */
#include "SarvondelStudio/service/UpdateService.h"

#include "DorvCore/util/TextTrim.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <stdexcept>

namespace dorv {

namespace {

using Json = nlohmann::json;

// A key that is missing or not a JSON string throws, naming the key.
std::string text(const Json &object, const char *key) {
    auto found = object.find(key);
    if (found == object.end() || !found->is_string())
        throw std::runtime_error(std::string("resposta sem \"") + key + "\"");
    return found->get<std::string>();
}

bool endsWith(const std::string &s, std::string_view end) {
    return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

} // namespace

UpdateInfo UpdateInfo::decode(std::string_view json) {
    // Parsing without exceptions yields a discarded value, so malformed JSON takes the same
    // runtime_error path as a non-object.
    Json object = Json::parse(json.begin(), json.end(), nullptr, false);
    if (object.is_discarded() || !object.is_object())
        throw std::runtime_error("a resposta não é um objeto JSON");
    UpdateInfo info;
    info.version = text(object, "version");
    info.fileName = text(object, "fileName");
    // Only a JSON integer is accepted; 12.0 is parsed as a float and rejected.
    auto size = object.find("sizeBytes");
    if (size == object.end() || !size->is_number_integer())
        throw std::runtime_error("resposta sem \"sizeBytes\"");
    info.sizeBytes = size->get<std::int64_t>();
    // publishedAt is optional: absent or null keeps the default, while any other non-string
    // throws.
    if (auto published = object.find("publishedAt"); published != object.end() && !published->is_null()) {
        if (!published->is_string())
            throw std::runtime_error("\"publishedAt\" não é um texto");
        info.publishedAt = published->get<std::string>();
    }
    info.notes = text(object, "notes");
    info.url = text(object, "url");
    return info;
}

namespace UpdateService {

// Trims spaces and tabs, strips every 'v'/'V' at both ends, then splits on dots and skips empty
// pieces. For example, "v1.2.10" gives {1,2,10} and "1..2" gives {1,2}. "1.2-beta", an
// out-of-range number and an empty string give none.
std::optional<std::vector<std::int64_t>> parseVersion(std::string_view s) {
    auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!s.empty() && blank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && blank(s.back()))
        s.remove_suffix(1);
    auto vee = [](char c) { return c == 'v' || c == 'V'; };
    while (!s.empty() && vee(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && vee(s.back()))
        s.remove_suffix(1);
    std::vector<std::int64_t> parts;
    std::size_t at = 0;
    // `<=` lets a trailing dot reach an empty final piece, which is skipped; npos then ends the
    // loop.
    while (at <= s.size()) {
        std::size_t dot = s.find('.', at);
        std::string_view piece = s.substr(at, dot == std::string_view::npos ? std::string_view::npos : dot - at);
        if (!piece.empty()) {
            std::string_view digits = piece;
            // One leading '+' is stripped by hand, because from_chars refuses it; "++1" is
            // rejected by the next check.
            if (digits.front() == '+')
                digits.remove_prefix(1);
            if (digits.empty() || digits.front() == '+')
                return std::nullopt;
            std::int64_t value = 0;
            auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
            if (error != std::errc() || end != digits.data() + digits.size())
                return std::nullopt;
            parts.push_back(value);
        }
        if (dot == std::string_view::npos)
            break;
        at = dot + 1;
    }
    if (parts.empty())
        return std::nullopt;
    return parts;
}

// Missing parts count as 0: {1,2} equals {1,2,0}, which gives false, and {1,10} beats {1,9,9} at
// the second part.
bool isNewer(const std::vector<std::int64_t> &a, const std::vector<std::int64_t> &than) {
    std::size_t n = std::max(a.size(), than.size());
    for (std::size_t i = 0; i < n; ++i) {
        std::int64_t x = i < a.size() ? a[i] : 0;
        std::int64_t y = i < than.size() ? than[i] : 0;
        if (x != y)
            return x > y;
    }
    return false;
}

std::optional<UpdateInfo> judge(int status, std::string_view body, std::string_view runningVersion) {
    if (status < 200 || status > 299)
        return std::nullopt;
    UpdateInfo info = UpdateInfo::decode(body);
    auto offered = parseVersion(info.version);
    if (!offered || info.url.empty())
        return std::nullopt;
    // Packages of this platform only, and only over https.
    std::string package = TextTrim::asciiLowercased(info.fileName.empty() ? info.url : info.fileName);
    if (!endsWith(package, ".tar.gz"))
        return std::nullopt;
    if (TextTrim::asciiLowercased(info.url).rfind("https://", 0) != 0)
        return std::nullopt;
    // An unparsable running version compares as 0.0.0, so any offer above that is taken.
    auto running = parseVersion(runningVersion).value_or(std::vector<std::int64_t>{0, 0, 0});
    if (!isNewer(*offered, running))
        return std::nullopt;
    return info;
}

// Keeps only the last path part of fileName: "dl/x-2.1.tar.gz" gives "x-2.1.tar.gz". An empty
// name, ".", ".." or "dir/" falls back to a name built from the version.
std::string packageName(const UpdateInfo &info) {
    std::string name = info.fileName;
    if (auto slash = name.find_last_of('/'); slash != std::string::npos)
        name = name.substr(slash + 1);
    if (name.empty() || name == "." || name == "..")
        name = "SarvondelStudio-linux-" + info.version + ".tar.gz";
    return name;
}

// Only '\n' ends a line, so a '\r' stays in the value. A later "version=" line overrides an
// earlier one, and a bare "file=" is ignored.
std::optional<FolderRecord> FolderRecord::parse(std::string_view text) {
    FolderRecord record;
    bool versioned = false;
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (line.rfind("version=", 0) == 0) {
            record.version = std::string(line.substr(8));
            versioned = true;
        } else if (line.rfind("file=", 0) == 0 && line.size() > 5) {
            record.files.emplace(line.substr(5));
        }
    }
    // A record needs at least one "version=" line, even one with an empty value.
    if (!versioned)
        return std::nullopt;
    return record;
}

} // namespace UpdateService

} // namespace dorv
