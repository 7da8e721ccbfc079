// The strict record decoder shared by every record that has an object form and an array form.
//
// A record type R describes itself with a field table:
//
//   template <> struct RecordSpec<CustomGame> {
//       static constexpr const char* name = "CustomGame";
//       static auto fields() {
//           return std::tuple{field("exe", &CustomGame::exe),
//                             field("path", &CustomGame::path),
//                             field("name", &CustomGame::name)};
//       }
//   };
//
// and is then read with decode<R>(json). The rules are those of the usual strict deserialisers:
//  * object form: members in any order; unknown members skipped; a known member given twice is
//    refused ("duplicate field `x`"); a missing member is refused ("missing field `x`") unless it
//    is optional (std::optional: none) or has a default (Presence::defaulted: the value of R{});
//  * array form: the members' values in declaration order; a shorter array is refused unless every
//    missing member has a default ("invalid length 1, expected struct X with 3 elements"); a
//    longer one is refused ("invalid length 4, expected fewer elements in array");
//  * values: bool, strings, unsigned/signed integers (range checked), floating point, vectors,
//    optionals (null = none), nested records, and raw json; a wrong JSON type is refused with
//    "invalid type: string \"3\", expected u32"-style texts.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "core/json_text.h"
#include "core/result.h"

namespace quorl {

enum class Presence {
    required,   // missing member: error (std::optional members: none, in object form)
    defaulted,  // missing member (object form) or missing trailing element (array form): R{}'s value
};

template <class R>
struct RecordSpec;  // specialised per record

template <class T, class = void>
struct is_record : std::false_type {};
template <class T>
struct is_record<T, std::void_t<decltype(RecordSpec<T>::name)>> : std::true_type {};

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};

template <class T>
struct is_vector : std::false_type {};
template <class T, class A>
struct is_vector<std::vector<T, A>> : std::true_type {};

template <class R, class M>
struct Field {
    const char* name;
    M R::*member;
    Presence presence;
};

template <class R, class M>
constexpr Field<R, M> field(const char* name, M R::*member, Presence presence = Presence::required) {
    return Field<R, M>{name, member, presence};
}

// How a JSON value is named in "invalid type: ..." texts (`boolean `true``, `string "x"`, ...).
std::string describe_unexpected(const json& v);

namespace detail {

std::string invalid_type(const json& v, const std::string& expected);
std::string invalid_value(const json& v, const std::string& expected);

template <class T>
std::string expected_name() {
    if constexpr (std::is_same_v<T, bool>) return "a boolean";
    else if constexpr (std::is_same_v<T, std::string>) return "a string";
    else if constexpr (std::is_same_v<T, json>) return "any value";
    else if constexpr (std::is_floating_point_v<T>) return std::is_same_v<T, float> ? "f32" : "f64";
    else if constexpr (std::is_integral_v<T>)
        return std::string(std::is_signed_v<T> ? "i" : "u") + std::to_string(sizeof(T) * 8);
    else if constexpr (is_optional<T>::value) return "option";
    else if constexpr (is_vector<T>::value) return "a sequence";
    else if constexpr (is_record<T>::value) return std::string("struct ") + RecordSpec<T>::name;
    else return "a value";
}

}  // namespace detail

template <class T>
Result<T> decode(const json& v);

namespace detail {

template <class R, class... F>
Result<R> decode_record(const json& v, const std::tuple<F...>& fields) {
    using Spec = RecordSpec<R>;
    R out{};
    std::string err;
    constexpr std::size_t count = sizeof...(F);

    if (v.is_object()) {
        bool seen[count > 0 ? count : 1] = {};
        // Duplicates first: a known member given twice is refused whatever else is wrong.
        for (auto it = v.begin(); it != v.end(); ++it) {
            std::string_view dup = duplicate_key_of(it.key());
            if (dup.empty()) continue;
            bool known = false;
            std::apply([&](const auto&... f) { ((known = known || dup == f.name), ...); }, fields);
            if (known) return fail("duplicate field `" + std::string(dup) + "`");
        }
        std::size_t i = 0;
        auto one = [&](const auto& f) {
            std::size_t idx = i++;
            if (!err.empty()) return;
            using M = std::remove_reference_t<decltype(out.*(f.member))>;
            auto it = v.find(f.name);
            if (it == v.end()) {
                if (f.presence == Presence::defaulted || is_optional<M>::value) return;
                err = std::string("missing field `") + f.name + "`";
                return;
            }
            seen[idx] = true;
            auto r = decode<M>(*it);
            if (!r) { err = r.error(); return; }
            out.*(f.member) = std::move(r).value();
        };
        std::apply([&](const auto&... f) { (one(f), ...); }, fields);
        if (!err.empty()) return fail(err);
        return out;
    }

    if (v.is_array()) {
        const std::size_t n = v.size();
        std::size_t i = 0;
        auto one = [&](const auto& f) {
            std::size_t idx = i++;
            if (!err.empty()) return;
            using M = std::remove_reference_t<decltype(out.*(f.member))>;
            if (idx >= n) {
                if (f.presence == Presence::defaulted) return;
                err = "invalid length " + std::to_string(n) + ", expected struct " + Spec::name + " with " +
                      std::to_string(count) + " element" + (count == 1 ? "" : "s");
                return;
            }
            auto r = decode<M>(v[idx]);
            if (!r) { err = r.error(); return; }
            out.*(f.member) = std::move(r).value();
        };
        std::apply([&](const auto&... f) { (one(f), ...); }, fields);
        if (!err.empty()) return fail(err);
        if (n > count) return fail("invalid length " + std::to_string(n) + ", expected fewer elements in array");
        return out;
    }

    return fail(invalid_type(v, std::string("struct ") + Spec::name));
}

}  // namespace detail

// Decodes one JSON value as T under the rules above.
template <class T>
Result<T> decode(const json& v) {
    if constexpr (std::is_same_v<T, json>) {
        return v;
    } else if constexpr (std::is_same_v<T, bool>) {
        if (!v.is_boolean()) return fail(detail::invalid_type(v, "a boolean"));
        return v.get<bool>();
    } else if constexpr (std::is_same_v<T, std::string>) {
        if (!v.is_string()) return fail(detail::invalid_type(v, "a string"));
        return v.get<std::string>();
    } else if constexpr (std::is_integral_v<T>) {
        const std::string want = detail::expected_name<T>();
        if (v.is_number_unsigned()) {
            auto u = v.get<std::uint64_t>();
            if (u > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) return fail(detail::invalid_value(v, want));
            return static_cast<T>(u);
        }
        if (v.is_number_integer()) {
            auto s = v.get<std::int64_t>();
            if constexpr (std::is_unsigned_v<T>) {
                // A value built in code may hold a non-negative number as signed.
                if (s < 0 || static_cast<std::uint64_t>(s) > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
                    return fail(detail::invalid_value(v, want));
                return static_cast<T>(s);
            } else {
                if (s < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
                    s > static_cast<std::int64_t>(std::numeric_limits<T>::max()))
                    return fail(detail::invalid_value(v, want));
                return static_cast<T>(s);
            }
        }
        return fail(detail::invalid_type(v, want));
    } else if constexpr (std::is_floating_point_v<T>) {
        if (!v.is_number()) return fail(detail::invalid_type(v, detail::expected_name<T>()));
        return v.get<T>();
    } else if constexpr (is_optional<T>::value) {
        if (v.is_null()) return T{};
        auto r = decode<typename T::value_type>(v);
        if (!r) return std::move(r).take_error();
        return T{std::move(r).value()};
    } else if constexpr (is_vector<T>::value) {
        if (!v.is_array()) return fail(detail::invalid_type(v, "a sequence"));
        T out;
        out.reserve(v.size());
        for (const auto& e : v) {
            auto r = decode<typename T::value_type>(e);
            if (!r) return std::move(r).take_error();
            out.push_back(std::move(r).value());
        }
        return out;
    } else {
        static_assert(is_record<T>::value, "decode<T>: T needs a RecordSpec");
        return detail::decode_record<T>(v, RecordSpec<T>::fields());
    }
}

// Encodes a record as a JSON object in field order (optional none as null), for records that are
// sent back to pages or written to files. Field order is kept by building an ordered_json.
template <class T>
nlohmann::ordered_json encode(const T& value) {
    if constexpr (is_record<T>::value) {
        nlohmann::ordered_json o = nlohmann::ordered_json::object();
        std::apply([&](const auto&... f) { ((o[f.name] = encode(value.*(f.member))), ...); },
                   RecordSpec<T>::fields());
        return o;
    } else if constexpr (is_optional<T>::value) {
        if (!value) return nullptr;
        return encode(*value);
    } else if constexpr (is_vector<T>::value) {
        nlohmann::ordered_json a = nlohmann::ordered_json::array();
        for (const auto& e : value) a.push_back(encode(e));
        return a;
    } else {
        return nlohmann::ordered_json(value);
    }
}

}  // namespace quorl
