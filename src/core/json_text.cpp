#include "core/json_text.h"

#include <vector>

namespace quorl {
namespace {

constexpr std::string_view kDupPrefix{"\0dup\0", 5};

// SAX handler that builds a DOM like nlohmann's own, except that a key repeated inside one object
// is stored under a marker instead of silently replacing the first value.
class StrictDomBuilder : public nlohmann::json_sax<json> {
public:
    explicit StrictDomBuilder(json& root) : root_(root) {}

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
            // Keep each further occurrence under its own marker so none of them is lost.
            std::string marked = duplicate_key_marker(k);
            std::string unique = marked;
            for (int n = 1; obj.contains(unique); ++n) unique = marked + std::string(1, '\0') + std::to_string(n);
            key_ = std::move(unique);
        } else {
            key_ = std::move(k);
        }
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) override {
        error_ = ex.what();
        return false;
    }

    const std::string& error() const { return error_; }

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
    std::string error_;
};

}  // namespace

std::string duplicate_key_marker(std::string_view key) {
    std::string s(kDupPrefix);
    s.append(key);
    return s;
}

std::string_view duplicate_key_of(std::string_view member) {
    if (member.substr(0, kDupPrefix.size()) != kDupPrefix) return {};
    std::string_view rest = member.substr(kDupPrefix.size());
    return rest.substr(0, rest.find('\0'));
}

Result<json> parse_json_strict(std::string_view text) {
    json root;
    StrictDomBuilder builder(root);
    // nlohmann's strict mode refuses any trailing text; JSON whitespace after the value is fine.
    bool ok = json::sax_parse(text.begin(), text.end(), &builder, nlohmann::detail::input_format_t::json,
                              /*strict=*/true, /*ignore_comments=*/false);
    if (!ok) return fail(builder.error().empty() ? "invalid JSON" : builder.error());
    return root;
}

std::string to_compact_json(const json& value) {
    return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace quorl
