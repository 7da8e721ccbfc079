#include "connect/update/http_response.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace quorl::update {
namespace {

Bytes bytes_of(std::string_view s) { return Bytes(s.begin(), s.end()); }

// The response fed as it might arrive: in pieces of the given sizes (the last one takes the rest).
std::string fed_in_pieces(std::string_view response, const std::vector<std::size_t>& sizes) {
    MemorySink sink(UINT64_MAX, "");
    ResponseReader reader(sink);
    Status st;
    for (std::size_t i = 0; st && !response.empty(); ++i) {
        const std::size_t n = i < sizes.size() ? std::min(sizes[i], response.size()) : response.size();
        st = reader.feed(as_bytes(response.substr(0, n)));
        response.remove_prefix(n);
    }
    if (st) st = reader.finish();
    if (!st) return "err:" + st.error();
    return "ok:" + std::string(as_text(sink.body()));
}

// "ok:<body>" or "err:<text>", for compact tables. The same response split anywhere in two, or
// fed byte by byte, must give the same outcome as the whole.
std::string outcome(std::string_view response) {
    auto body = http_response_body(bytes_of(response));
    const std::string whole = body ? "ok:" + std::string(as_text(*body)) : "err:" + body.error();
    for (std::size_t cut = 0; cut <= response.size(); ++cut)
        EXPECT_EQ(fed_in_pieces(response, {cut}), whole) << "cut at " << cut;
    EXPECT_EQ(fed_in_pieces(response, std::vector<std::size_t>(response.size(), 1)), whole) << "byte by byte";
    return whole;
}

const std::string chunked_head = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";

TEST(HttpResponse, ChunkedBodies) {
    struct Case {
        std::string body;
        std::string expected;
    };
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
    for (const auto& c : cases) EXPECT_EQ(outcome(c.response), c.expected) << c.response;
}

// What the reader waits for is bounded: a head or a chunk-size line without an end in sight is
// given up on, and a sink's refusal ends the response with the sink's text.
TEST(HttpResponse, BoundsAndRefusals) {
    const std::string endless_head = "HTTP/1.1 200 OK\r\nX: " + std::string(max_head_bytes, 'a');
    EXPECT_EQ(fed_in_pieces(endless_head, {}), "err:неполный ответ сервера");
    const std::string endless_size = chunked_head + std::string(max_head_bytes + 2, '0');
    EXPECT_EQ(fed_in_pieces(endless_size, {}), "err:битый ответ сервера");
    const std::string long_size = chunked_head + "5;" + std::string(max_head_bytes - 10, 'x') + "\r\nhello\r\n0\r\n";
    EXPECT_EQ(fed_in_pieces(long_size, {}), "ok:hello");

    for (const std::string& response : std::vector<std::string>{"HTTP/1.1 200 OK\r\n\r\nhello!",
                                        "HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\nhello!",
                                        chunked_head + "3\r\nhel\r\n3\r\nlo!\r\n0\r\n"}) {
        MemorySink sink(5, "too long");
        ResponseReader reader(sink);
        Status st = reader.feed(as_bytes(response));
        if (st) st = reader.finish();
        EXPECT_EQ(st ? "ok" : st.error(), "too long") << response;
        EXPECT_EQ(reader.finish().error(), "too long") << "a failure is final";
    }
}

TEST(HttpResponse, FindHeader) {
    const std::string head = "HTTP/1.1 200 OK\r\nno colon here\r\n X-Thing :  a: b \r\nEmpty:\nLast: z";
    EXPECT_EQ(find_header(head, "x-thing"), "a: b");
    EXPECT_EQ(find_header(head, "empty"), "");
    EXPECT_EQ(find_header(head, "last"), "z");
    EXPECT_EQ(find_header(head, "missing"), std::nullopt);
    EXPECT_EQ(find_header("Host: a\xd0\xb1", "host"), "a\xd0\xb1");
}

}  // namespace
}  // namespace quorl::update
