/*
 * Checks http_response_body and find_header against hand-written responses. Each table case goes
 * through outcome, which turns the result into one comparable string, so a failure prints the
 * input beside the expected and actual strings. The cases pin how a chunked body is taken apart,
 * how Transfer-Encoding and Content-Length choose the body, which status is accepted, and when a
 * head counts as incomplete rather than malformed.
 */
#include "update/http_response.h"

#include <gtest/gtest.h>

namespace quorl::update {
namespace {

Bytes bytes_of(std::string_view s) { return Bytes(s.begin(), s.end()); }

// "ok:<body>" or "err:<text>", for compact tables.
std::string outcome(std::string_view response) {
    // The error text is kept verbatim after the prefix, so a case can pin the exact message,
    // including the status token that the response carried.
    auto body = http_response_body(bytes_of(response));
    if (!body) return "err:" + body.error();
    return "ok:" + std::string(as_text(*body));
}

// Every case in ChunkedBodies is appended to this head, so each body string there is only the
// chunk stream.
const std::string chunked_head = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";

TEST(HttpResponse, ChunkedBodies) {
    struct Case {
        std::string body;
        std::string expected;
    };
    // Sizes are hexadecimal. "FFFFFFFFFFFFFFFF" is 2^64 − 1, so it parses but exceeds the three
    // bytes left and counts as a cut-off download. "10000000000000000" is 2^64 and is refused as
    // malformed. Leading zeros do not count against the width, as the 17-digit size 5 shows.
    const Case cases[] = {
        {"5;ext=1\r\nhello\r\n0\r\n\r\n", "ok:hello"},
        {"5\r\nhelloXY0\r\n\r\n", "ok:hello"},                      // the two bytes after data are not examined
        {"3\r\nabc\r\n2\r\nde\r\n0\r\nTrailer: x\r\n\r\n", "ok:abcde"},
        {"0\r\n", "ok:"},                                             // nothing after the zero-size line is read
        {" +A \r\n0123456789\r\n0\r\n", "ok:0123456789"},             // '+' and blanks around the size
        {"00000000000000005\r\nhello\r\n0\r\n", "ok:hello"},          // 17 digits that still fit
        {"5\r\nhel", "err:обрыв загрузки"},
        {"5\r\nhello", "err:обрыв загрузки"},
        {"5\r\nhelloX", "err:обрыв загрузки"},
        {"FFFFFFFFFFFFFFFF\r\nabc", "err:обрыв загрузки"},            // size larger than what is left
        {"zz\r\nhello\r\n0\r\n", "err:битый ответ сервера"},
        {"5hello", "err:битый ответ сервера"},                        // no CR LF at all
        {"5\r\nhello\r\n", "err:битый ответ сервера"},                // no zero-size chunk
        {"", "err:битый ответ сервера"},
        {"\r\n", "err:битый ответ сервера"},                          // empty size line
        {"+\r\n", "err:битый ответ сервера"},
        {"-5\r\nhello\r\n0\r\n", "err:битый ответ сервера"},
        {"10000000000000000\r\n", "err:битый ответ сервера"},         // 2^64 does not fit
    };
    for (const auto& c : cases) EXPECT_EQ(outcome(chunked_head + c.body), c.expected) << c.body;
}

TEST(HttpResponse, TransferEncodingAndContentLength) {
    struct Case {
        std::string response;
        std::string expected;
    };
    // Content-Length cuts the body to that many bytes, so 3 of "hello" gives "hel", and a shorter
    // body fails. A value that does not parse, is empty or overflows is ignored, and the rest of
    // the data becomes the body. Chunked decoding applies only when the value is "chunked" alone,
    // in any case; "gzip, chunked" leaves the raw bytes.
    const Case cases[] = {
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: CHUNKED\r\n\r\n2\r\nab\r\n0\r\n\r\n", "ok:ab"},
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, chunked\r\n\r\n2\r\nab", "ok:2\r\nab"},
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, chunked\r\nContent-Length: 1\r\n\r\n2\r\nab", "ok:2"},
        {"HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nhello", "ok:hel"},
        {"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nhello", "err:обрыв загрузки"},
        {"HTTP/1.1 200 OK\r\nContent-Length: abc\r\n\r\nhello", "ok:hello"},
        {"HTTP/1.1 200 OK\r\nContent-Length:\r\n\r\nhello", "ok:hello"},
        {"HTTP/1.1 200 OK\r\nContent-Length: +5\r\n\r\nhello!", "ok:hello"},
        {"HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999\r\n\r\nhello", "ok:hello"},
        {"HTTP/1.1 200 OK\r\n  cOnTeNt-LeNgTh  :  2  \r\n\r\nhello", "ok:he"},   // names in any case, blanks around
        {"HTTP/1.1 200 OK\r\nX: 1\r\nContent-Length: 1\r\nContent-Length: 4\r\n\r\nhello", "ok:h"},  // first wins
        {"HTTP/1.1 200 OK\r\n\r\n", "ok:"},
        {"HTTP/1.1 200 OK\r\n\r\nbody\r\n\r\nmore", "ok:body\r\n\r\nmore"},  // only the first blank line ends the head
    };
    for (const auto& c : cases) EXPECT_EQ(outcome(c.response), c.expected) << c.response;
}

TEST(HttpResponse, StatusAndIncompleteHeads) {
    struct Case {
        std::string response;
        std::string expected;
    };
    // The status must be exactly the token "200": a missing token gives an empty status in the
    // error, "0200" is refused although it is numerically equal, and a 302 is reported rather than
    // followed. Data with no blank line ending the head is incomplete.
    const Case cases[] = {
        {"HTTP/1.1 302 Found\r\nLocation: /x\r\n\r\n", "err:сервер ответил 302"},
        {"HTTP/1.1\r\n\r\n", "err:сервер ответил "},
        {"\r\n\r\nbody", "err:сервер ответил "},
        {"HTTP/1.1 200\r\n\r\nok", "ok:ok"},                        // no reason phrase is fine
        {"HTTP/9 200 Whatever\r\n\r\nok", "ok:ok"},                 // the protocol is not examined
        {"HTTP/1.1\u3000200\r\n\r\nok", "ok:ok"},                   // Unicode white space splits too
        {"HTTP/1.1 2\xff" "0\r\n\r\n", "err:сервер ответил 2\uFFFD0"},
        {"HTTP/1.1 0200 OK\r\n\r\n", "err:сервер ответил 0200"},
        {"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n", "err:неполный ответ сервера"},
        {"\r\n\r", "err:неполный ответ сервера"},
        {"", "err:неполный ответ сервера"},
    };
    // Streaming c.response after the check puts the failing input into the test's failure message.
    for (const auto& c : cases) EXPECT_EQ(outcome(c.response), c.expected) << c.response;
}

TEST(HttpResponse, FindHeader) {
    // The head mixes a line without a colon, padded names, a bare LF line ending and a last line
    // with no ending. The value is split at the first colon only, so "a: b" keeps its inner colon,
    // and the blanks around it are trimmed.
    const std::string head = "HTTP/1.1 200 OK\r\nno colon here\r\n X-Thing :  a: b \r\nEmpty:\nLast: z";
    EXPECT_EQ(find_header(head, "x-thing"), "a: b");
    EXPECT_EQ(find_header(head, "empty"), "");
    EXPECT_EQ(find_header(head, "last"), "z");
    EXPECT_EQ(find_header(head, "missing"), std::nullopt);
    // Bytes beyond ASCII in a value come back unchanged.
    EXPECT_EQ(find_header("Host: a\xd0\xb1", "host"), "a\xd0\xb1");
}

}  // namespace
}  // namespace quorl::update
