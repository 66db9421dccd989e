/*
 * Builds slate paths by joining a prefix, the compact input id and, when given, the compact layer
 * id with slashes, and recognises every kind by a case-sensitive prefix test alone.
 */
#include "DorvCore/syncdoc/SyncSlate.h"

#include <algorithm>

namespace dorv::SyncSlate {
namespace {

// 32 lower-case hexadecimal digits.
std::string compact(const Uuid &id) {
    std::string text = id.toString();
    // Removing every hyphen leaves the identifier as one unbroken path segment.
    std::erase(text, '-');
    return text;
}

std::string build(std::string_view head, const Uuid &itemId, const std::optional<Uuid> &layerId) {
    std::string path(head);
    path += '/';
    path += compact(itemId);
    if (layerId) {
        path += '/';
        path += compact(*layerId);
    }
    return path;
}

bool startsWith(std::optional<std::string_view> path, std::string_view head) {
    return path && path->starts_with(head);
}

} // namespace

std::string noInput(const Uuid &itemId, const std::optional<Uuid> &layerId) {
    return build(noInputPrefix, itemId, layerId);
}

std::string copying(const Uuid &itemId, const std::optional<Uuid> &layerId) {
    return build(copyingPrefix, itemId, layerId);
}

bool isSlate(std::optional<std::string_view> path) {
    // Both kinds match here, because each kind's prefix begins with this one.
    return startsWith(path, prefix);
}

bool isNoInput(std::optional<std::string_view> path) {
    return startsWith(path, noInputPrefix);
}

bool isCopying(std::optional<std::string_view> path) {
    return startsWith(path, copyingPrefix);
}

} // namespace dorv::SyncSlate
