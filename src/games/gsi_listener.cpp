#include "games/gsi_listener.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <system_error>
#include <thread>

#include "core/text.h"
#include "games/clock.h"
#include "platform/threads/thread_name.h"

namespace quorl::games {
namespace {

enum class LineStatus { ok, closed };

// Reads through an 8192-byte buffer; every read waits at most the per-operation time-out and
// never past the connection's deadline.
class BufferedReader {
public:
    // The reader borrows the connection, options and clock; it owns only its buffer.
    BufferedReader(GsiConnection& c, const GsiListenerOptions& o, Instant deadline, const MonotonicClock& now)
        : c_(c), opts_(o), deadline_(deadline), now_(now) {}

    // A line up to and including its line feed (or the last bytes before the end of the stream).
    // Closed on an empty end of stream, an error, a time-out, or a line longer than `max`.
    LineStatus read_line(std::string& line, std::size_t max) {
        line.clear();
        for (;;) {
            // At the end of the stream a partial line is returned as ok; an empty one, or any read
            // error or time-out, closes.
            if (pos_ == end_ && !fill()) return line.empty() || failed_ ? LineStatus::closed : LineStatus::ok;
            const char* start = buf_ + pos_;
            std::size_t avail = end_ - pos_;
            const void* nl = std::memchr(start, '\n', avail);
            std::size_t take = nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - start) + 1 : avail;
            // A line past `max` closes the connection instead of being cut short.
            if (line.size() + take > max) return LineStatus::closed;
            line.append(start, take);
            pos_ += take;
            if (nl) return LineStatus::ok;
        }
    }

    // Uses bytes already buffered by the header reads first; false when the stream ends or fails
    // before `n` bytes.
    bool read_exact(std::string& out, std::size_t n) {
        out.clear();
        out.reserve(n);
        while (out.size() < n) {
            if (pos_ == end_ && !fill()) return false;
            std::size_t take = std::min(end_ - pos_, n - out.size());
            out.append(buf_ + pos_, take);
            pos_ += take;
        }
        return true;
    }

private:
    // False at the end of the stream (failed_ stays false) or on an error or time-out.
    bool fill() {
        // With io_timeout 5000 ms and 1200 ms left before the deadline, the read waits at most
        // 1200 ms.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - now_());
        const auto timeout = std::min(opts_.io_timeout, left);
        net::ReadResult r = c_.read_some(buf_, sizeof buf_, timeout);
        // Reset before reading, so a failed read leaves the buffer empty.
        pos_ = 0;
        end_ = 0;
        if (r.status == net::ReadStatus::data) {
            end_ = r.size;
            return true;
        }
        // End of stream is not a failure, which lets read_line return a last unterminated line.
        failed_ = r.status != net::ReadStatus::end;
        return false;
    }

    GsiConnection& c_;
    const GsiListenerOptions& opts_;
    Instant deadline_;
    const MonotonicClock& now_;
    char buf_[kGsiReadBuffer];
    std::size_t pos_ = 0, end_ = 0;
    bool failed_ = false;
};

std::string_view trim_end_unicode(std::string_view s) {
    // Trimming both ends and putting the start back keeps leading blanks, as a right trim does.
    std::string_view both = trim_unicode_space(s);
    if (both.empty()) return {};
    // The trimmed view's end, measured from the start of `s`, gives the cut point.
    return s.substr(0, static_cast<std::size_t>(both.data() - s.data()) + both.size());
}

// Compares all bytes without stopping at the first difference.
bool token_matches(std::string_view given, std::string_view expected) {
    // An expected token shorter than 16 bytes matches nothing, including the empty one used while
    // the integration is off; unequal lengths refuse at once.
    if (expected.size() < kGsiMinToken || given.size() != expected.size()) return false;
    unsigned char acc = 0;
    for (std::size_t i = 0; i < given.size(); ++i)
        acc = static_cast<unsigned char>(acc | (static_cast<unsigned char>(given[i]) ^ static_cast<unsigned char>(expected[i])));
    return acc == 0;
}

class StreamConnection : public GsiConnection {
public:
    explicit StreamConnection(net::TcpStream& s) : s_(s) {}
    net::ReadResult read_some(char* buf, std::size_t len, std::chrono::milliseconds timeout) override {
        return s_.read_some(buf, len, timeout);
    }
    bool write_all(std::string_view bytes) override { return s_.write_all(bytes).ok(); }

private:
    net::TcpStream& s_;
};

}  // namespace

// IPv4 checks only the first byte; IPv6 must be exactly ::1, fifteen zero bytes then 1.
bool is_loopback_peer(const net::IpAddress& a) {
    if (a.family == net::IpAddress::Family::v4) return a.bytes[0] == 127;
    for (int i = 0; i < 15; ++i)
        if (a.bytes[static_cast<std::size_t>(i)] != 0) return false;
    return a.bytes[15] == 1;
}

void serve_gsi_requests(GsiConnection& conn, GamesCells& cells, const GsiListenerOptions& opts, Instant accepted,
                        const MonotonicClock& now) {
    // Fixed at accept time for every request on the connection.
    const Instant deadline = accepted + opts.deadline;
    BufferedReader in(conn, opts, deadline, now);
    int requests = 0;
    std::string line, body;
    for (;;) {
        if (now() > deadline) return;
        // A request line longer than the whole head allowance could never be followed by the
        // empty line within it; stop reading there.
        if (in.read_line(line, kGsiMaxHead) != LineStatus::ok || !is_valid_utf8(line)) return;
        // The verdict is kept, but refusal waits until the whole head is read.
        const bool not_post = line.size() < 5 || line.compare(0, 5, "POST ") != 0;
        ++requests;
        // The request line counts toward the head allowance.
        std::size_t size = line.size();

        bool has_origin = false, close_after = false, length_valid = true;
        std::uint64_t length = 0;
        for (;;) {
            // Each header line gets only what's left of 16384 bytes: after a 100-byte request
            // line, the next may take 16284.
            if (in.read_line(line, kGsiMaxHead - std::min(size, kGsiMaxHead)) != LineStatus::ok) return;
            size += line.size();
            if (size > kGsiMaxHead) return;
            if (now() > deadline) return;
            if (!is_valid_utf8(line)) return;
            std::string_view h = trim_end_unicode(line);
            if (h.empty()) break;
            auto colon = h.find(':');
            std::string_view raw_name = h.substr(0, colon);
            std::string_view value = colon == std::string_view::npos ? std::string_view{} : h.substr(colon + 1);
            // Names are trimmed and case-insensitive. With repeated Content-Length the last one
            // wins, and an invalid last one makes the length invalid.
            const std::string name = ascii_lower(trim_unicode_space(raw_name));
            if (name == "content-length") {
                auto n = parse_u64(trim_unicode_space(value));
                length_valid = n.has_value();
                length = n.value_or(0);
            } else if (name == "origin") {
                has_origin = true;
            } else if (name == "connection") {
                if (ascii_iequals(trim_unicode_space(value), "close")) close_after = true;
            }
        }

        // Refused with a Connection: close answer. A missing Content-Length counts as 0, an empty
        // body.
        if (not_post || has_origin || !length_valid || length > kGsiMaxBody) {
            conn.write_all(kGsiRefusedEarly);
            return;
        }
        // Here length is at most kGsiMaxBody.
        if (!in.read_exact(body, static_cast<std::size_t>(length))) return;

        std::string expected;
        {
            std::lock_guard l(cells.mu);
            // Read fresh for each request; while the integration is off `expected` stays empty and
            // every token is refused.
            if (cells.state.settings.dota_gsi) expected = cells.state.settings.gsi_token;
        }
        // Parsed without exceptions; bad JSON gets a 403 and ends the connection.
        const quorl::json doc = quorl::json::parse(body, nullptr, /*allow_exceptions=*/false);
        if (doc.is_discarded()) {
            conn.write_all(kGsiRefused);
            return;
        }
        const quorl::json* token = nullptr;
        if (doc.is_object()) {
            auto auth = doc.find("auth");
            if (auth != doc.end() && auth->is_object()) {
                auto t = auth->find("token");
                // The token counts only at auth.token inside objects, and only as a string.
                if (t != auth->end()) token = &*t;
            }
        }
        if (!token || !token->is_string() || !token_matches(token->get_ref<const std::string&>(), expected)) {
            conn.write_all(kGsiRefused);
            return;
        }

        // Built outside the lock, then it replaces the previous snapshot.
        GsiSnapshot snap = gsi_snapshot_from(doc, now());
        {
            std::lock_guard l(cells.mu);
            cells.state.gsi = std::move(snap);
        }
        {
            std::lock_guard l(cells.last_wake_mu);
            const Instant t = now();
            // With wake_interval 15 s and a post every second, the first post wakes detection and
            // the next wake comes after more than 15 s.
            if (!cells.gsi_last_wake || t - *cells.gsi_last_wake > opts.wake_interval) {
                cells.gsi_last_wake = t;
                wake_detection(cells);
            }
        }
        // Ends after a failed write, a Connection: close request, or the 64th request.
        if (!conn.write_all(kGsiAccepted) || close_after || requests >= kGsiMaxRequests) return;
    }
}

void serve_gsi_listener(GamesContext& ctx, net::TcpListener& listener, std::stop_token stop) {
    const MonotonicClock clock = [] { return monotonic_now(); };
    while (!stop.stop_requested()) {
        auto accepted = listener.accept();
        if (!accepted) {
            // Keep accepting, but do not spin while the error lasts (out of descriptors, ...).
            if (!stop.stop_requested()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
            continue;
        }
        net::TcpStream stream = std::move(accepted).value();
        auto peer = stream.peer();
        // A peer that is unknown or not loopback is dropped without an answer.
        if (!peer || !is_loopback_peer(*peer)) continue;
        if (!stream.set_timeouts(ctx.gsi.io_timeout, ctx.gsi.io_timeout)) continue;
        StreamConnection conn(stream);
        // Served on this thread, so a slow connection holds back the next until its deadline.
        serve_gsi_requests(conn, ctx.cells, ctx.gsi, clock(), clock);
    }
}

void gsi_listener_thread(GamesContext& ctx) {
    auto listener = net::TcpListener::bind("127.0.0.1", ctx.gsi.port, ctx.gsi.backlog);
    if (!listener) {
        std::string msg = "Dota GSI: порт " + std::to_string(ctx.gsi.port) + " занят: " + listener.error() + "\n";
        std::fputs(msg.c_str(), stderr);
        std::fflush(stderr);
        // Cleared so that a later start_gsi_listener can try binding again.
        ctx.cells.gsi_started.store(false);
        return;
    }
    // Set only after a successful bind; nothing here clears it.
    ctx.cells.gsi_bound.store(true);
    serve_gsi_listener(ctx, listener.value());
}

void start_gsi_listener(GamesContext& ctx) {
    // Only the first caller to flip the flag starts a thread.
    if (ctx.cells.gsi_started.exchange(true)) return;
    try {
        std::thread t([&ctx] { gsi_listener_thread(ctx); });
        threads::set_thread_name(t, "quorl-dota-gsi");
        t.detach();
    } catch (const std::system_error&) {
        // No thread: the flag stays set and no listener runs.
    }
}

}  // namespace quorl::games
