// Reading one HTTP/1.1 response that a server sends before closing its connection, as its bytes
// arrive: the status must be 200; the body is undone from a chunked coding or cut to its
// Content-Length, and handed on piece by piece, so that a large body is never held whole.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "platform/crypto/bytes.h"

namespace quorl::update {

inline constexpr std::string_view incomplete_response_text = "неполный ответ сервера";
inline constexpr std::string_view status_text_prefix = "сервер ответил ";
inline constexpr std::string_view broken_response_text = "битый ответ сервера";
inline constexpr std::string_view cut_short_text = "обрыв загрузки";

// A head (or a chunk-size line) longer than this is not waited for to its end: the response
// counts as incomplete (as broken).
inline constexpr std::size_t max_head_bytes = 64 * 1024;

// Takes the body of a response piece by piece, in order; each call hands on the pieces found in
// one stretch of received bytes (several when a chunked coding splits them), which stay valid
// only during the call. A failure ends the response with its text.
class BodySink {
public:
    virtual ~BodySink() = default;
    virtual Status take(std::span<const ByteView> pieces) = 0;
};

// Keeps the body in memory, at most `max_bytes` of it: a longer body fails with `too_long_text`
// as soon as its first byte beyond the bound arrives.
class MemorySink final : public BodySink {
public:
    MemorySink(std::uint64_t max_bytes, std::string too_long_text)
        : max_bytes_(max_bytes), too_long_text_(std::move(too_long_text)) {}
    Status take(std::span<const ByteView> pieces) override;
    Bytes& body() { return body_; }

private:
    std::uint64_t max_bytes_;
    std::string too_long_text_;
    Bytes body_;
};

// The value of the first header line named `name` (ASCII case ignored, Unicode white space
// trimmed around name and value); lines without ':' are skipped.
std::optional<std::string> find_header(std::string_view head, std::string_view name);

// One response, fed with the bytes as they are received. The first failure is final: later calls
// answer it again without looking at anything.
class ResponseReader {
public:
    explicit ResponseReader(BodySink& sink) : sink_(sink) {}

    // The next received bytes. Fails on a status other than 200, a broken chunked coding, or the
    // sink's refusal.
    Status feed(ByteView bytes);
    // The end of the stream (the server closed, or the reading failed after some bytes): fails
    // when the head or the body is incomplete.
    Status finish();

private:
    enum class Stage { head, identity, length, size_line, chunk_data, chunk_gap, done, failed };

    Status read_head(ByteView& bytes);
    Status hand_on();  // the pieces gathered so far go to the sink
    Status start_body(std::string_view head);
    Status read_size_line(ByteView& bytes);
    Status failed(std::string text);

    BodySink& sink_;
    Stage stage_ = Stage::head;
    std::string pending_;       // the head, or the chunk-size line, received so far
    std::uint64_t left_ = 0;    // bytes still due: of the Content-Length, a chunk, or the gap after it
    std::string failure_;
    std::vector<ByteView> batch_;  // body pieces not yet handed to the sink
};

// The body of a complete response held in memory (every byte received), without a bound.
Result<Bytes> http_response_body(ByteView received);

}  // namespace quorl::update
