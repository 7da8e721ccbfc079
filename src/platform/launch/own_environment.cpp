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

// The record of `name`, if the process has set it for itself. Called under the lock.
auto recorded(Given& g, const std::string& name) {
    return std::ranges::find_if(g.values, [&](const auto& v) { return v.first == name; });
}

std::optional<std::string> current_value(const std::string& name) {
    const char* value = ::getenv(name.c_str());
    return value ? std::optional<std::string>(value) : std::nullopt;
}

}  // namespace

void set_own_variable(const std::string& name, const std::string& value) {
    Given& g = given();
    std::lock_guard hold(g.lock);
    if (recorded(g, name) == g.values.end()) g.values.emplace_back(name, current_value(name));
    ::setenv(name.c_str(), value.c_str(), 1);
}

std::optional<std::string> given_value(const std::string& name) {
    Given& g = given();
    std::lock_guard hold(g.lock);
    const auto set = recorded(g, name);
    return set != g.values.end() ? set->second : current_value(name);
}

std::vector<std::pair<std::string, std::optional<std::string>>> variables_as_given() {
    Given& g = given();
    std::lock_guard hold(g.lock);
    return g.values;
}

}  // namespace quorl::launch
