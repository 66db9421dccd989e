#pragma once
// The body of a feedback post (a bug report, suggestion or question sent from the application's form).
// Unlike the project's interchange files it is plain JSON with camel-case keys.
#include <optional>
#include <string>
#include <string_view>

namespace dorv {

struct FeedbackRequest {
    std::string machineName;
    std::string appVersion;
    std::string category = "outro"; // the form offers "bug", "sugestao", "duvida" and "outro"
    std::string message;
    std::optional<std::string> contact; // absent when the operator gave none

    // The content type the body is sent with.
    static constexpr std::string_view contentType = "application/json; charset=utf-8";

    // Compact UTF-8 JSON, keys in field order; "contact" only when present (never null). Invalid UTF-8
    // in a text is replaced by U+FFFD.
    std::string encode() const;
    // Throws JsonDecodeError when the text is no JSON object or one of the four text keys is missing or
    // not a string. "contact" may be missing or null; other keys are ignored.
    static FeedbackRequest decode(std::string_view json);

    bool operator==(const FeedbackRequest &) const = default;
};

} // namespace dorv
