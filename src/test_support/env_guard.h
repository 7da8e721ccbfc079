// Environment variables for one test: every variable the guard sets or unsets is put back as it
// was when the guard goes.
#pragma once

#include <map>
#include <optional>
#include <string>

namespace quorl::test_support {

class EnvGuard {
public:
    EnvGuard() = default;
    ~EnvGuard();
    EnvGuard(const EnvGuard&) = delete;
    EnvGuard& operator=(const EnvGuard&) = delete;

    // Sets the variable, or with none unsets it.
    void set(const std::string& name, const std::optional<std::string>& value);
    void unset(const std::string& name) { set(name, std::nullopt); }

private:
    std::map<std::string, std::optional<std::string>> saved_;
};

}  // namespace quorl::test_support
