/*
 * Reads an HTTP response as a stage machine driven by feed. read_head gathers the head in pending_
 * up to the blank line, and start_body then picks the body's framing from the status and headers.
 * The body stages queue views of the received bytes in batch_, and hand_on passes them to the
 * sink. After the first failure, every later call repeats the same error, and finish judges the
 * stage reached when the stream ends.
 */
#include "connect/update/http_response.h"

#include <algorithm>
#include <cstring>

#include "core/text.h"

namespace quorl::update {
namespace {

constexpr std::string_view blank_line = "\r\n\r\n";
// Body pieces gathered before the sink takes them (a chunked body of tiny chunks makes many).
constexpr std::size_t max_batch = 64;

std::string_view text_of(ByteView bytes) { return as_text(bytes); }

}  // namespace

Status MemorySink::take(std::span<const ByteView> pieces) {
    for (const ByteView piece : pieces) {
        // Comparing against the room left avoids overflowing a sum. With a bound of 10, a body of
        // 8 and a piece of 3, 3 > 2 fails, but earlier pieces of this call stay kept.
        if (piece.size() > max_bytes_ - body_.size()) return fail(too_long_text_);
        body_.insert(body_.end(), piece.begin(), piece.end());
    }
    return {};
}

std::optional<std::string> find_header(std::string_view head, std::string_view name) {
    while (true) {
        const auto lf = head.find('\n');
        std::string_view line = head.substr(0, lf);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        const auto colon = line.find(':');
        if (colon != std::string_view::npos &&
            ascii_iequals(trim_unicode_space(line.substr(0, colon)), name))
            return std::string(trim_unicode_space(line.substr(colon + 1)));
        if (lf == std::string_view::npos) break;
        head.remove_prefix(lf + 1);
    }
    return std::nullopt;
}

// Drops the queued views, which point into bytes the caller owns, and frees the partial head, so a
// failed reader holds no buffer.
Status ResponseReader::failed(std::string text) {
    stage_ = Stage::failed;
    batch_.clear();
    failure_ = std::move(text);
    pending_.clear();
    pending_.shrink_to_fit();
    return fail(failure_);
}

// Collects the head up to the first blank line; the bytes after it stay in `bytes`.
Status ResponseReader::read_head(ByteView& bytes) {
    // The blank line may straddle two pieces: starting three bytes back finds earlier text ending
    // in CR LF CR that this piece's LF completes.
    const std::size_t searched = pending_.size() < 3 ? 0 : pending_.size() - 3;
    const std::size_t take = std::min(bytes.size(), max_head_bytes + blank_line.size() - pending_.size());
    pending_.append(text_of(bytes.first(take)));
    const auto end = pending_.find(blank_line, searched);
    if (end == std::string::npos) {
        bytes = bytes.subspan(take);
        // No end of the head within the bound: the response cannot be complete for us.
        if (pending_.size() >= max_head_bytes + blank_line.size()) return failed(std::string(incomplete_response_text));
        return {};
    }
    // Bytes of this piece past the blank line belong to the body.
    const std::size_t used = take - (pending_.size() - (end + blank_line.size()));
    bytes = bytes.subspan(used);
    pending_.resize(end);
    const std::string head = utf8_lossy(pending_);
    pending_.clear();
    return start_body(head);
}

Status ResponseReader::start_body(std::string_view head) {
    const auto pieces = split_unicode_space(head);
    // The status is the second white-space-separated word of the head, "200" in "HTTP/1.1 200 OK".
    // A head with fewer words fails with the prefix alone.
    const std::string_view status = pieces.size() >= 2 ? pieces[1] : std::string_view();
    if (status != "200") return failed(std::string(status_text_prefix) + std::string(status));

    if (auto coding = find_header(head, "transfer-encoding"); coding && ascii_iequals(*coding, "chunked")) {
        stage_ = Stage::size_line;
        return {};
    }
    if (auto length_text = find_header(head, "content-length")) {
        if (auto length = parse_u64(*length_text, 10)) {
            // A zero length goes straight to done because the length stage only advances when
            // bytes arrive, so finish would otherwise report the body as cut short. A length that
            // does not parse falls through to reading until close.
            stage_ = *length == 0 ? Stage::done : Stage::length;
            left_ = *length;
            return {};
        }
    }
    stage_ = Stage::identity;
    return {};
}

// Collects one chunk-size line up to its CR LF and reads the size from it.
Status ResponseReader::read_size_line(ByteView& bytes) {
    const std::size_t searched = pending_.empty() ? 0 : pending_.size() - 1;
    const std::size_t take = std::min(bytes.size(), max_head_bytes + 2 - pending_.size());
    pending_.append(text_of(bytes.first(take)));
    const auto end = pending_.find("\r\n", searched);
    if (end == std::string::npos) {
        bytes = bytes.subspan(take);
        if (pending_.size() >= max_head_bytes + 2) return failed(std::string(broken_response_text));
        return {};
    }
    bytes = bytes.subspan(take - (pending_.size() - (end + 2)));
    pending_.resize(end);
    const std::string line = utf8_lossy(pending_);
    pending_.clear();
    std::string_view size_text = line;
    size_text = size_text.substr(0, size_text.find(';'));  // chunk extensions are ignored
    // The size is hexadecimal: for "1a;x" the extension is dropped and 26 bytes of data follow.
    const auto size = parse_u64(trim_unicode_space(size_text), 16);
    if (!size) return failed(std::string(broken_response_text));
    if (*size == 0) {
        stage_ = Stage::done;  // trailers and the final CR LF are not examined
    } else {
        stage_ = Stage::chunk_data;
        left_ = *size;
    }
    return {};
}

Status ResponseReader::feed(ByteView bytes) {
    while (!bytes.empty()) {
        switch (stage_) {
            case Stage::failed:
                return fail(failure_);
            case Stage::done:
                bytes = {};  // whatever follows the body is not examined
                break;
            case Stage::head:
                if (auto st = read_head(bytes); !st) return st;
                break;
            case Stage::size_line:
                if (auto st = read_size_line(bytes); !st) return st;
                break;
            case Stage::identity:
                batch_.push_back(bytes);
                bytes = {};
                break;
            case Stage::length:
            case Stage::chunk_data: {
                const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left_, bytes.size()));
                batch_.push_back(bytes.first(n));
                // Queued views stay valid for the whole feed call, so handing them on at max_batch
                // only bounds the batch's length.
                if (batch_.size() == max_batch)
                    if (auto st = hand_on(); !st) return st;
                bytes = bytes.subspan(n);
                left_ -= n;
                if (left_ == 0) {
                    stage_ = stage_ == Stage::length ? Stage::done : Stage::chunk_gap;
                    left_ = 2;
                }
                break;
            }
            case Stage::chunk_gap: {
                // The two bytes after a chunk's data (normally CR LF) are skipped unexamined.
                const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left_, bytes.size()));
                bytes = bytes.subspan(n);
                left_ -= n;
                if (left_ == 0) stage_ = Stage::size_line;
                break;
            }
        }
    }
    // Reached with a failed stage only when feed is called with no bytes, since the loop then
    // never runs.
    if (stage_ == Stage::failed) return fail(failure_);
    // The queued views point into the caller's bytes, so they must reach the sink before feed
    // returns.
    return hand_on();
}

Status ResponseReader::hand_on() {
    if (batch_.empty()) return {};
    auto st = sink_.take(batch_);
    batch_.clear();
    if (!st) return failed(st.error());
    return {};
}

Status ResponseReader::finish() {
    // At the end of the stream, an unfinished head or chunk-size line, or body bytes still due, is
    // a failure. An identity body ends with the stream.
    switch (stage_) {
        case Stage::failed:
            return fail(failure_);
        case Stage::head:
            return failed(std::string(incomplete_response_text));
        case Stage::size_line:
            return failed(std::string(broken_response_text));
        case Stage::length:
        case Stage::chunk_data:
        case Stage::chunk_gap:
            return failed(std::string(cut_short_text));
        case Stage::identity:
        case Stage::done:
            break;
    }
    return {};
}

Result<Bytes> http_response_body(ByteView received) {
    // With no bound the sink never refuses, so its too-long text is never used.
    MemorySink sink(UINT64_MAX, "");
    ResponseReader reader(sink);
    if (auto st = reader.feed(received); !st) return std::move(st).take_error();
    if (auto st = reader.finish(); !st) return std::move(st).take_error();
    return std::move(sink.body());
}

}  // namespace quorl::update
