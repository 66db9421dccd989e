/*
 * Holds the service host names and classifies or rewrites URLs by their host. The hosts start from
 * preprocessor macros and live in one shared Locked<Hosts>, read through read and replaced through
 * setWrapped. setHosts replaces both at once and accepts only values made of letters, digits, '-'
 * and '.'. URLs go through a small splitter, split, and its inverse, join. isPrimary and isLegacy
 * compare the split host without regard to case, and toLegacy swaps the host and joins the parts
 * back.
 */
#include "DorvCore/util/ServerInfo.h"

#include "DorvCore/util/DotNetText.h"
#include "DorvCore/util/UnfairLock.h"

#include <algorithm>

#ifndef DORV_SERVICE_HOST
#define DORV_SERVICE_HOST ""
#endif
#ifndef DORV_SERVICE_FALLBACK_HOST
#define DORV_SERVICE_FALLBACK_HOST ""
#endif

namespace dorv::ServerInfo {

namespace {

struct Hosts {
    std::string primary = DORV_SERVICE_HOST;
    std::string legacy = DORV_SERVICE_FALLBACK_HOST;
};

Locked<Hosts> &hosts() {
    // A function-local static, built on first use, so every caller shares the one instance.
    static Locked<Hosts> value;
    return value;
}

bool isHostChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

// A plain host name: the only form a setting may give, so that it can never change more of an address
// than its host.
bool isHostSetting(std::string_view text) {
    // Because ':', '/', '@', '[' and the like are excluded, a setting cannot bring a port, path or
    // user info into a URL.
    return !text.empty() && std::all_of(text.begin(), text.end(), isHostChar);
}

// The parts of an absolute or relative URL reference: scheme ":" ["//" authority] path ["?" query]
// ["#" fragment], authority = [userinfo "@"] host [":" port].
struct UrlParts {
    std::optional<std::string> scheme;
    std::optional<std::string> userInfo;
    std::optional<std::string> host; // present exactly when the URL has an authority
    std::optional<std::string> port;
    std::string path;
    std::optional<std::string> query;
    std::optional<std::string> fragment;
};

bool isSchemeChar(char c, bool first) {
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (first)
        return letter;
    return letter || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

std::optional<UrlParts> split(std::string_view url) {
    // Blanks and control characters are never part of a URL.
    if (std::any_of(url.begin(), url.end(), [](char c) { return static_cast<unsigned char>(c) <= 0x20 || c == 0x7F; }))
        return std::nullopt;
    UrlParts parts;
    std::string_view rest = url;
    // The fragment is cut first and the query second, so a '?' inside a fragment stays there:
    // "a#b?c" has fragment "b?c" and no query.
    if (const std::size_t hash = rest.find('#'); hash != std::string_view::npos) {
        parts.fragment = std::string(rest.substr(hash + 1));
        rest = rest.substr(0, hash);
    }
    if (const std::size_t question = rest.find('?'); question != std::string_view::npos) {
        parts.query = std::string(rest.substr(question + 1));
        rest = rest.substr(0, question);
    }
    // colon > 0 means a leading ':' never starts a scheme; a scheme must be a letter followed by
    // letters, digits, '+', '-' or '.', otherwise the colon stays in the path.
    if (const std::size_t colon = rest.find(':'); colon != std::string_view::npos && colon > 0) {
        const std::string_view scheme = rest.substr(0, colon);
        bool valid = true;
        for (std::size_t i = 0; i < scheme.size(); ++i)
            valid = valid && isSchemeChar(scheme[i], i == 0);
        if (valid && rest.substr(0, colon).find('/') == std::string_view::npos) {
            parts.scheme = std::string(scheme);
            rest = rest.substr(colon + 1);
        }
    }
    // The authority runs up to the first '/', and the rest, slash included, becomes the path;
    // "//h" leaves an empty path.
    if (rest.starts_with("//")) {
        rest = rest.substr(2);
        const std::size_t slash = rest.find('/');
        std::string_view authority = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
        // rfind takes the last '@', so an '@' inside the user info stays part of it.
        if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
            parts.userInfo = std::string(authority.substr(0, at));
            authority = authority.substr(at + 1);
        }
        std::size_t portColon = std::string_view::npos;
        // A bracketed host such as an IPv6 literal keeps its inner colons; only a colon right
        // after ']' starts a port, and anything else after ']' fails.
        if (authority.starts_with('[')) {
            const std::size_t close = authority.find(']');
            if (close == std::string_view::npos)
                return std::nullopt;
            if (close + 1 < authority.size()) {
                if (authority[close + 1] != ':')
                    return std::nullopt;
                portColon = close + 1;
            }
        } else {
            portColon = authority.find(':');
        }
        // The port must be all digits but may be empty, so "h:" gives an empty port that join
        // writes back as "h:".
        if (portColon != std::string_view::npos) {
            const std::string_view port = authority.substr(portColon + 1);
            if (!std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; }))
                return std::nullopt;
            parts.port = std::string(port);
            authority = authority.substr(0, portColon);
        }
        // The host is set, possibly empty, whenever "//" was present; that presence is what join
        // and hostIs test.
        parts.host = std::string(authority);
    }
    parts.path = std::string(rest);
    return parts;
}

std::optional<std::string> join(const UrlParts &parts) {
    std::string url;
    if (parts.scheme)
        url += *parts.scheme + ":";
    if (parts.host) {
        if (!parts.path.empty() && !parts.path.starts_with('/'))
            return std::nullopt; // a host cannot sit in front of a rootless path
        url += "//";
        if (parts.userInfo)
            url += *parts.userInfo + "@";
        url += *parts.host;
        if (parts.port)
            url += ":" + *parts.port;
    }
    url += parts.path;
    if (parts.query)
        url += "?" + *parts.query;
    if (parts.fragment)
        url += "#" + *parts.fragment;
    return url;
}

bool hostIs(std::string_view url, const std::string &host) {
    const auto parts = split(url);
    // Both sides must be non-empty, so an unset host or a URL without an authority never matches.
    return parts && parts->host && !parts->host->empty() && !host.empty() &&
           DotNetText::equalsIgnoringCase(*parts->host, host);
}

} // namespace

std::string primaryHost() {
    return hosts().read([](const Hosts &h) { return h.primary; });
}

std::string legacyHost() {
    return hosts().read([](const Hosts &h) { return h.legacy; });
}

std::string primaryUrl() {
    return "https://" + primaryHost();
}

std::string legacyUrl() {
    return "https://" + legacyHost();
}

void setHosts(std::optional<std::string_view> primary, std::optional<std::string_view> legacy) {
    Hosts chosen;
    if (primary && isHostSetting(*primary))
        chosen.primary = std::string(*primary);
    if (legacy && isHostSetting(*legacy))
        chosen.legacy = std::string(*legacy);
    // Both hosts are replaced together; an absent or rejected value falls back to the macro
    // default, not to the current setting.
    hosts().setWrapped(std::move(chosen));
}

bool isPrimary(std::string_view url) {
    return hostIs(url, primaryHost());
}

bool isLegacy(std::string_view url) {
    return hostIs(url, legacyHost());
}

std::string toLegacy(std::string_view url) {
    const std::string legacy = legacyHost();
    auto parts = split(url);
    // An unparsable URL is replaced by empty parts, so the result is just "//" followed by the
    // legacy host.
    if (!parts)
        parts = UrlParts{};
    parts->host = legacy;
    const auto joined = join(*parts);
    // join fails only for a rootless path, as in "mailto:x" with path "x", and then the input is
    // returned unchanged.
    return joined ? *joined : std::string(url);
}

} // namespace dorv::ServerInfo
