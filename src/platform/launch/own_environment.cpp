#include "platform/launch/own_environment.h"

#include <stdlib.h>

#include <algorithm>
#include <mutex>

namespace quorl::launch {
namespace {

struct Given {
    std::mutex lock;
    std::vector<std::pair<std::string, std::optional<std::string>>> values;
};

Given& given() {
    static Given g;
    return g;
}

}  // namespace

void set_own_variable(const std::string& name, const std::string& value) {
    Given& g = given();
    std::lock_guard hold(g.lock);
    const bool known = std::ranges::any_of(g.values, [&](const auto& v) { return v.first == name; });
    if (!known) {
        const char* before = ::getenv(name.c_str());
        g.values.emplace_back(name, before ? std::optional<std::string>(before) : std::nullopt);
    }
    ::setenv(name.c_str(), value.c_str(), 1);
}

std::optional<std::string> given_value(const std::string& name) {
    Given& g = given();
    std::lock_guard hold(g.lock);
    const auto set = std::ranges::find_if(g.values, [&](const auto& v) { return v.first == name; });
    if (set != g.values.end()) return set->second;
    const char* value = ::getenv(name.c_str());
    return value ? std::optional<std::string>(value) : std::nullopt;
}

std::vector<std::pair<std::string, std::optional<std::string>>> variables_as_given() {
    Given& g = given();
    std::lock_guard hold(g.lock);
    return g.values;
}

}  // namespace quorl::launch
