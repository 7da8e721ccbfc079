#include "core/json_text.h"

#include <map>
#include <optional>
#include <set>
#include <vector>

namespace quorl {
namespace {

constexpr std::string_view kDupPrefix{"\0dup\0", 5};

// Objects with fewer members than this are searched member by member; larger ones get a sorted
// index of their names.
constexpr std::size_t kIndexFrom = 8;

using Members = json::object_t;

// The names taken in one object while it is being read. Every lookup costs O(log n) name
// comparisons, whatever the keys are (a hash table could be flooded with colliding keys), so an
// object of n members is read in O(n log n).
class MemberNames {
public:
    explicit MemberNames(Members& members) : members_(&members) {}

    bool has(std::string_view name) {
        if (index_.empty()) {
            if (members_->size() < kIndexFrom) {
                for (const auto& m : *members_)
                    if (m.first == name) return true;
                return false;
            }
            for (const auto& m : *members_) index_.insert(m.first);
        }
        return index_.find(name) != index_.end();
    }

    // Appends a member whose name is not taken (nlohmann's own insert searches every member).
    json* add(std::string name, json value) {
        if (!index_.empty()) index_.insert(name);
        Members::Container& list = *members_;
        list.emplace_back(std::move(name), std::move(value));
        return &list.back().second;
    }

    // The name under which the member `key` read from the text is stored: the key itself when it
    // is free, else the first free one of its marker, then the marker followed by NUL and 1, 2, ...
    // Each repeated key remembers how far its search got (names are never removed, so the search
    // never has to look back). While no key of the object holds a NUL, the names made here cannot
    // be taken by anything else and are not searched for.
    std::string name_for(std::string key) {
        if (key.find('\0') != std::string::npos) nul_in_keys_ = true;
        if (!has(key)) return key;
        const std::string marked = duplicate_key_marker(key);
        std::size_t& n = next_repeat_[key];
        std::string name;
        for (;; ++n) {
            name = n == 0 ? marked : marked + std::string(1, '\0') + std::to_string(n);
            if (!nul_in_keys_ || !has(name)) break;
        }
        ++n;
        return name;
    }

private:
    Members* members_;
    std::set<std::string, std::less<>> index_;
    std::map<std::string, std::size_t, std::less<>> next_repeat_;
    bool nul_in_keys_ = false;
};

// One container being read: an array, or an object with the names it has taken.
struct OpenContainer {
    json* node;
    std::optional<MemberNames> names;  // objects only
};

// SAX handler that builds a DOM like nlohmann's own, except that a key repeated inside one object
// is stored under a marker instead of silently replacing the first value, and that nesting is
// bounded: deeper values would overflow the stack of the recursive copy, compare and dump.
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
        // Each further occurrence of a key is kept under a marker of its own, so none is lost.
        key_ = stack_.back().names->name_for(std::move(k));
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
        OpenContainer& parent = stack_.back();
        if (parent.names) return parent.names->add(std::move(key_), std::move(v));
        parent.node->push_back(std::move(v));
        return &parent.node->back();
    }
    bool put(json v) { place(std::move(v)); return true; }
    bool open(json v) {
        if (stack_.size() >= kMaxJsonDepth) {
            error_ = "JSON nested deeper than " + std::to_string(kMaxJsonDepth) + " levels";
            return false;
        }
        const bool object = v.is_object();
        json* node = place(std::move(v));
        stack_.push_back(OpenContainer{node, {}});
        if (object) stack_.back().names.emplace(*node->get_ptr<Members*>());
        return true;
    }

    json& root_;
    std::vector<OpenContainer> stack_;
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
