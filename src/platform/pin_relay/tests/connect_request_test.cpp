/*
 * Checks judge_connect_head against a table of request heads. Credentials are judged before the
 * request line: a head without an exact Proxy-Authorization match is unauthorised even when it is
 * not a CONNECT at all. With the right credentials, heads that are not CONNECT or lack a port are
 * a bad request. So are ports above 65535, an empty host, an unbracketed IPv6 address and a
 * missing HTTP version. A tunnel reports the host in lower case and an IPv6 host without its
 * brackets.
 */
#include <gtest/gtest.h>

#include "platform/pin_relay/connect_request.h"

namespace quorl::pin_relay {
namespace {

using Verdict = ConnectRequest::Verdict;

// Wrong user, wrong password and a plain Authorization header each count as no credentials.
TEST(ConnectRequest, CredentialsAreJudgedFirstThenTheTarget) {
    const std::string credentials = basic_credentials("quorl", "s3cret");
    const std::string given = "Proxy-Authorization: " + credentials + "\r\n";
    // Refused heads expect the authority, host and port to stay empty.
    struct Case {
        std::string head;
        Verdict verdict;
        std::string authority, host, port;
    } cases[] = {
        {"CONNECT 127.0.0.1:8443 HTTP/1.1\r\nHost: 127.0.0.1:8443\r\n" + given + "\r\n", Verdict::tunnel,
         "127.0.0.1:8443", "127.0.0.1", "8443"},
        // Header names in any case; host names in lower case; IPv6 addresses in brackets.
        {"CONNECT Chat.Example.NET:443 HTTP/1.1\r\nproxy-authorization:  " + credentials + "\r\n\r\n",
         Verdict::tunnel, "chat.example.net:443", "chat.example.net", "443"},
        {"CONNECT [::1]:443 HTTP/1.1\r\n" + given + "\r\n", Verdict::tunnel, "[::1]:443", "::1", "443"},
        // Without the relay's own credentials: refused before anything else is read.
        {"CONNECT 127.0.0.1:443 HTTP/1.1\r\nHost: 127.0.0.1:443\r\n\r\n", Verdict::unauthorised, "", "", ""},
        {"CONNECT 127.0.0.1:443 HTTP/1.1\r\nProxy-Authorization: " + basic_credentials("quorl", "s3cres") + "\r\n\r\n",
         Verdict::unauthorised, "", "", ""},
        {"CONNECT 127.0.0.1:443 HTTP/1.1\r\nProxy-Authorization: " + basic_credentials("other", "s3cret") + "\r\n\r\n",
         Verdict::unauthorised, "", "", ""},
        {"CONNECT 127.0.0.1:443 HTTP/1.1\r\nAuthorization: " + credentials + "\r\n\r\n", Verdict::unauthorised, "", "", ""},
        {"GET http://127.0.0.1/ HTTP/1.1\r\n\r\n", Verdict::unauthorised, "", "", ""},
        // With them, only a CONNECT to a host and port is carried.
        {"GET http://127.0.0.1/ HTTP/1.1\r\n" + given + "\r\n", Verdict::bad_request, "", "", ""},
        {"CONNECT 127.0.0.1 HTTP/1.1\r\n" + given + "\r\n", Verdict::bad_request, "", "", ""},
        {"CONNECT 127.0.0.1:65536 HTTP/1.1\r\n" + given + "\r\n", Verdict::bad_request, "", "", ""},
        {"CONNECT :443 HTTP/1.1\r\n" + given + "\r\n", Verdict::bad_request, "", "", ""},
        {"CONNECT ::1:443 HTTP/1.1\r\n" + given + "\r\n", Verdict::bad_request, "", "", ""},
        {"CONNECT 127.0.0.1:443\r\n" + given + "\r\n", Verdict::bad_request, "", "", ""},
    };
    // Each expectation streams the head, so a failure names the case that broke.
    for (const auto& c : cases) {
        const ConnectRequest r = judge_connect_head(c.head, credentials);
        EXPECT_EQ(r.verdict, c.verdict) << c.head;
        EXPECT_EQ(r.authority, c.authority) << c.head;
        EXPECT_EQ(r.host, c.host) << c.head;
        EXPECT_EQ(r.port, c.port) << c.head;
    }
    // A relay without credentials carries nothing.
    EXPECT_EQ(judge_connect_head("CONNECT a:1 HTTP/1.1\r\nProxy-Authorization: \r\n\r\n", "").verdict,
              Verdict::unauthorised);
}

}  // namespace
}  // namespace quorl::pin_relay
