// Feeds arbitrary bytes to the game-state listener's request loop as one connection's stream.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "games/clock.h"
#include "games/gsi_listener.h"

namespace {

using namespace quorl;
using namespace quorl::games;

// The input arrives in pieces whose sizes come from the first byte, so that line and body
// reads see split buffers too.
class MemoryConnection : public GsiConnection {
public:
    MemoryConnection(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {
        if (size_ > 0) {
            step_ = 1 + data_[0] % 64;
            pos_ = 1;
        }
    }
    net::ReadResult read_some(char* buf, std::size_t len, std::chrono::milliseconds) override {
        if (pos_ >= size_) return {net::ReadStatus::end};
        std::size_t n = std::min({len, size_ - pos_, step_ * 37});
        std::memcpy(buf, data_ + pos_, n);
        pos_ += n;
        return {net::ReadStatus::data, n};
    }
    bool write_all(std::string_view bytes) override {
        written += bytes.size();
        return true;
    }
    std::size_t written = 0;

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
    std::size_t step_ = 64;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static GamesCells* cells = [] {
        auto* c = new GamesCells;
        c->state.settings.dota_gsi = true;
        c->state.settings.gsi_token = "0123456789abcdef0123456789abcdef";
        return c;
    }();
    static const GsiListenerOptions opts;
    MemoryConnection conn(data, size);
    serve_gsi_requests(conn, *cells, opts, monotonic_now(), [] { return monotonic_now(); });
    std::optional<GsiSnapshot> snap;
    {
        std::lock_guard l(cells->mu);
        snap = cells->state.gsi;
    }
    if (snap && snap->hero) (void)hero_display_name(*snap->hero);
    return 0;
}
