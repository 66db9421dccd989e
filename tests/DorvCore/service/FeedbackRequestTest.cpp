/*
 * Checks the JSON body of a feedback request. encode() writes machineName, appVersion, category
 * and message in that order and adds contact only when it is set. decode() reads the four texts
 * back in any key order and ignores extra keys.
 */
#include "DorvCore/service/FeedbackRequest.h"
#include "DorvCore/json/DotNetJson.h"

#include <gtest/gtest.h>

using namespace dorv;

TEST(FeedbackRequest, EncodesCompactBodyInFieldOrder) {
    FeedbackRequest request;
    // A default request has category "outro" and no contact key.
    EXPECT_EQ(request.encode(), R"({"machineName":"","appVersion":"","category":"outro","message":""})");

    request.machineName = "régie-01";
    request.appVersion = "1.4.2";
    request.category = "bug";
    request.message = "Linha 1\nLinha \"2\"\t✓";
    request.contact = "";
    EXPECT_EQ(request.encode(), "{\"machineName\":\"régie-01\",\"appVersion\":\"1.4.2\",\"category\":\"bug\","
                                "\"message\":\"Linha 1\\nLinha \\\"2\\\"\\t✓\",\"contact\":\"\"}");
    EXPECT_EQ(FeedbackRequest::decode(request.encode()), request);

    // An invalid byte in the message comes back as the UTF-8 replacement character after encode
    // and decode.
    request.message = "ok\xff";
    EXPECT_EQ(FeedbackRequest::decode(request.encode()).message, "ok\xEF\xBF\xBD");
}

TEST(FeedbackRequest, DecodingNeedsTheFourTexts) {
    const auto request = FeedbackRequest::decode(
        R"({"extra":1,"message":"m","category":"duvida","appVersion":"2","machineName":"pc","contact":null})");
    EXPECT_EQ(request.machineName, "pc");
    EXPECT_EQ(request.appVersion, "2");
    EXPECT_EQ(request.category, "duvida");
    EXPECT_EQ(request.message, "m");
    EXPECT_FALSE(request.contact.has_value());
    EXPECT_EQ(FeedbackRequest::decode(R"({"machineName":"","appVersion":"","category":"","message":"","contact":"x"})")
                  .contact,
              "x");

    // Each body must throw JsonDecodeError: a missing message, a number or null where a text is
    // needed, a numeric contact, an array root, and cut-off JSON.
    const char *refused[] = {
        R"({"machineName":"pc","appVersion":"2","category":"bug"})",
        R"({"machineName":"pc","appVersion":2,"category":"bug","message":"m"})",
        R"({"machineName":null,"appVersion":"2","category":"bug","message":"m"})",
        R"({"machineName":"pc","appVersion":"2","category":"bug","message":"m","contact":5})",
        R"(["machineName"])",
        R"({"machineName":)",
    };
    for (const char *text : refused)
        EXPECT_THROW(FeedbackRequest::decode(text), JsonDecodeError) << text;
}
