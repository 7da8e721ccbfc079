// Parse time of payloads a page could send as a call's arguments: one key repeated, many
// distinct keys, and an ordinary catalog-like list, with parse_json_strict and with the former
// reader, which searched the object's members for every key (and for every marker it tried).
// The former reader is only run on the smaller sizes: it needs tens of seconds from 32 KiB on.
//
//   strict_json_bench [max_kib=8192]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "core/json_text.h"

using quorl::json;
using Clock = std::chrono::steady_clock;

namespace {

// The reader as it was: a linear member search for each key, then one more linear search for
// each marker name tried, and nlohmann's own (linear) insert.
class FormerBuilder : public nlohmann::json_sax<json> {
public:
    explicit FormerBuilder(json& root) : root_(root) {}
    bool null() override { return put(json(nullptr)); }
    bool boolean(bool v) override { return put(json(v)); }
    bool number_integer(number_integer_t v) override { return put(json(v)); }
    bool number_unsigned(number_unsigned_t v) override { return put(json(v)); }
    bool number_float(number_float_t v, const string_t&) override { return put(json(v)); }
    bool string(string_t& v) override { return put(json(std::move(v))); }
    bool binary(binary_t& v) override { return put(json::binary(std::move(v))); }
    bool start_object(std::size_t) override { return open(json::object()); }
    bool end_object() override { stack_.pop_back(); return true; }
    bool start_array(std::size_t) override { return open(json::array()); }
    bool end_array() override { stack_.pop_back(); return true; }
    bool key(string_t& k) override {
        json& obj = *stack_.back();
        if (obj.contains(k)) {
            std::string marked = quorl::duplicate_key_marker(k);
            std::string unique = marked;
            for (int n = 1; obj.contains(unique); ++n) unique = marked + std::string(1, '\0') + std::to_string(n);
            key_ = std::move(unique);
        } else {
            key_ = std::move(k);
        }
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

private:
    json* place(json v) {
        if (stack_.empty()) {
            root_ = std::move(v);
            return &root_;
        }
        json& parent = *stack_.back();
        if (parent.is_array()) {
            parent.push_back(std::move(v));
            return &parent.back();
        }
        json& slot = parent[key_];
        slot = std::move(v);
        return &slot;
    }
    bool put(json v) { place(std::move(v)); return true; }
    bool open(json v) { stack_.push_back(place(std::move(v))); return true; }
    json& root_;
    std::vector<json*> stack_;
    std::string key_;
};

bool former_parse(const std::string& text) {
    json root;
    FormerBuilder b(root);
    return json::sax_parse(text.begin(), text.end(), &b, nlohmann::detail::input_format_t::json, true, false);
}

bool current_parse(const std::string& text) { return quorl::parse_json_strict(text).ok(); }

// Objects of about `bytes` bytes.
std::string repeated_key(std::size_t bytes) {
    std::string s = "{";
    for (int n = 0; s.size() < bytes; ++n) s += n ? ",\"a\":0" : "\"a\":0";
    return s + "}";
}

std::string distinct_keys(std::size_t bytes) {
    std::string s = "{";
    for (int n = 0; s.size() < bytes; ++n) s += (n ? ",\"k" : "\"k") + std::to_string(n) + "\":0";
    return s + "}";
}

// A list of games like the one games_set_catalog receives.
std::string catalog(std::size_t bytes) {
    std::string s = "{\"games\":[";
    for (int n = 0; s.size() < bytes; ++n) {
        if (n) s += ",";
        s += "{\"id\":" + std::to_string(n) + ",\"name\":\"Game number " + std::to_string(n) +
             "\",\"exes\":[\"game" + std::to_string(n) + ".exe\",\"launcher.exe\"],\"path_hint\":\"steamapps/common/game " +
             std::to_string(n) + "\",\"steam_appid\":" + std::to_string(100000 + n) + "}";
    }
    return s + "]}";
}

// Median of a few runs, in milliseconds; one run when a single run already takes long.
double time_ms(const std::function<bool(const std::string&)>& parse, const std::string& text) {
    std::vector<double> runs;
    for (int i = 0; i < 5; ++i) {
        auto t0 = Clock::now();
        if (!parse(text)) {
            std::fprintf(stderr, "parse failed\n");
            std::exit(1);
        }
        runs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        if (runs.back() > 1000) break;
    }
    std::sort(runs.begin(), runs.end());
    return runs[runs.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const std::size_t max_kib = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 8192;
    constexpr std::size_t kFormerMaxKib = 16;
    struct Shape {
        const char* name;
        std::string (*make)(std::size_t);
    };
    const Shape shapes[] = {{"one repeated key", repeated_key}, {"distinct keys", distinct_keys},
                            {"catalog", catalog}};
    std::printf("%-18s %10s %14s %14s\n", "payload", "KiB", "current ms", "former ms");
    for (const auto& shape : shapes) {
        for (std::size_t kib = 4; kib <= max_kib; kib *= 2) {
            if (kib > 16 && kib < 1024 && kib != 256) continue;  // 4..16, 256, then 1 MiB and up
            std::string text = shape.make(kib * 1024);
            double now = time_ms(current_parse, text);
            if (kib <= kFormerMaxKib) {
                std::printf("%-18s %10zu %14.2f %14.2f\n", shape.name, kib, now, time_ms(former_parse, text));
            } else {
                std::printf("%-18s %10zu %14.2f %14s\n", shape.name, kib, now, "-");
            }
            std::fflush(stdout);
        }
    }
    return 0;
}
