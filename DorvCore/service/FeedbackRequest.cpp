/*
 * Converts the feedback form's fields to and from a JSON body. encode writes fixed camel-case
 * keys, and decode requires the same four text keys and accepts a missing or null contact. A body
 * written by encode decodes to the same fields, except texts whose invalid UTF-8 was replaced.
 */
#include "DorvCore/service/FeedbackRequest.h"

#include "DorvCore/json/DotNetJson.h"

#include <nlohmann/json.hpp>

namespace dorv {

namespace {

constexpr const char *machineNameKey = "machineName";
constexpr const char *appVersionKey = "appVersion";
constexpr const char *categoryKey = "category";
constexpr const char *messageKey = "message";
constexpr const char *contactKey = "contact";

// Throws with the key's name when the key is absent or holds anything but a string, null included;
// numbers are not converted.
std::string requiredText(const Json &object, const char *key) {
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string())
        throw JsonDecodeError(std::string("o campo \"") + key + "\" falta ou não é um texto");
    return found->get<std::string>();
}

} // namespace

std::string FeedbackRequest::encode() const {
    Json body = Json::object();
    body[machineNameKey] = machineName;
    body[appVersionKey] = appVersion;
    body[categoryKey] = category;
    body[messageKey] = message;
    if (contact)
        body[contactKey] = *contact;
    // An indent of -1 writes no whitespace, and the replace handler is what keeps invalid UTF-8
    // from throwing.
    return body.dump(-1, ' ', false, Json::error_handler_t::replace);
}

FeedbackRequest FeedbackRequest::decode(std::string_view json) {
    const Json root = DotNetJson::parse(json);
    if (!root.is_object())
        throw JsonDecodeError("um objeto JSON era esperado");
    FeedbackRequest request;
    request.machineName = requiredText(root, machineNameKey);
    request.appVersion = requiredText(root, appVersionKey);
    request.category = requiredText(root, categoryKey);
    request.message = requiredText(root, messageKey);
    const auto contact = root.find(contactKey);
    // A null contact is treated like a missing one and leaves contact empty.
    if (contact != root.end() && !contact->is_null()) {
        if (!contact->is_string())
            throw JsonDecodeError("o campo \"contact\" não é um texto");
        request.contact = contact->get<std::string>();
    }
    return request;
}

} // namespace dorv
