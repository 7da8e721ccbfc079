/*
 * Gives Urls its list view and its JSON reading and writing. Reading tries a single string before
 * an array of strings, and writing emits whichever form is held.
 */
#include "share/session/share_args.h"

namespace quorl::share {

std::vector<std::string> Urls::list() const {
    if (const auto* one = std::get_if<std::string>(&value)) return {*one};
    return std::get<std::vector<std::string>>(value);
}

}  // namespace quorl::share

namespace quorl {

template <>
Result<share::Urls> decode<share::Urls>(const json& v) {
    // A string is tried first: "stun:a" becomes the single form, while ["stun:a"] fails that step
    // and becomes the list form.
    if (auto one = decode<std::string>(v)) return share::Urls{std::move(one).value()};
    if (auto many = decode<std::vector<std::string>>(v)) return share::Urls{std::move(many).value()};
    return fail("data did not match any variant of untagged enum Urls");
}

template <>
nlohmann::ordered_json encode<share::Urls>(const share::Urls& value) {
    return std::visit([](const auto& v) { return encode(v); }, value.value);
}

}  // namespace quorl
