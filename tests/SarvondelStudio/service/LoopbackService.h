#pragma once
// The maker's service on loopback that the tests of this folder share (ServiceTest.cpp runs it): python's
// http.server behind TLS with a certificate made at test time, trusted by this process alone.
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace dorv::test {

// "https://127.0.0.1:" and the port of the running, trusted service; empty when it could not start.
std::string loopbackServiceBase();

// Every request it got, oldest first: "method", "path", "host", "agent", "type" and "body" (text bodies).
// An attachment upload adds a line with "method" "PART", its "path", "type", "length" and "saved", the
// file holding its body. Records are answered 201 with the id "r1", or the text of "[id:...]" in their
// message (500 for a message with "falhe", a numeric id for "numero"); an attachment whose file name
// holds "grande" is answered 413, any other 201.
std::vector<nlohmann::json> loopbackServiceRequests();

} // namespace dorv::test
