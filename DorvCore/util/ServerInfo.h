#pragma once
// The addresses of the service that answers update checks and feedback: a primary host and a legacy one,
// and the header by which the service's answers are recognised. The transport starts on the primary host,
// and when an answer from it lacks the marker header it repeats the request on the legacy host. The
// header only recognises the service; trust rests on verified TLS to these two HTTPS hosts.
//
// The host names are deployment settings: the build configuration gives them (DORV_SERVICE_HOST and
// DORV_SERVICE_FALLBACK_HOST) and the application settings may override them through `setHosts`. Safe on
// any thread.
#include <optional>
#include <string>
#include <string_view>

namespace dorv::ServerInfo {

inline constexpr std::string_view markerHeader = "X-Sarvondel-Studio";

// The current host names; empty when neither the build nor the settings give one.
std::string primaryHost();
std::string legacyHost();
// "https://" and the host, with no path and no closing slash.
std::string primaryUrl();
std::string legacyUrl();

// Called by the application with the hosts of its settings. An absent, empty or malformed host (anything
// but ASCII letters, digits, "-" and ".") keeps the build's host for that role.
void setHosts(std::optional<std::string_view> primary, std::optional<std::string_view> legacy);

// True when the URL has a host equal to the primary (legacy) host, ignoring letter case.
bool isPrimary(std::string_view url);
bool isLegacy(std::string_view url);
// The URL with its host replaced by the legacy host; scheme, user, port, path, query and fragment are
// kept. A text that is no URL gives "//" and the legacy host; a URL that cannot carry a host (a path that
// does not begin with "/", as in "mailto:") is returned unchanged.
std::string toLegacy(std::string_view url);

} // namespace dorv::ServerInfo
