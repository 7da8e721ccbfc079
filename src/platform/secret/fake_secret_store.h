// An in-memory SecretStore for unit tests; `reachable = false` makes it fail like a desktop
// without a secret service.
#pragma once

#include <map>
#include <mutex>

#include "platform/secret/secret_store.h"

namespace quorl::secret {

class FakeSecretStore : public SecretStore {
public:
    // Counts every call, failing ones included, so tests can see how often the store was asked; a
    // missing name is an empty optional, not a failure.
    Result<std::optional<std::string>> lookup(std::string_view name) override {
        std::lock_guard lock(mu_);
        ++lookups;
        if (!reachable) return fail("secret service not reachable");
        auto it = secrets.find(std::string(name));
        if (it == secrets.end()) return std::optional<std::string>{};
        return std::optional<std::string>{it->second};
    }
    // The label is ignored; a write replaces any earlier value under the name and is counted even
    // when unreachable.
    Status store(std::string_view name, std::string_view, std::string_view secret) override {
        std::lock_guard lock(mu_);
        ++stores;
        if (!reachable) return fail("secret service not reachable");
        secrets[std::string(name)] = std::string(secret);
        return {};
    }

    // Public so tests can seed, inspect or swap secrets directly, without going through the
    // counters.
    std::map<std::string, std::string> secrets;
    bool reachable = true;
    int lookups = 0;
    int stores = 0;

private:
    std::mutex mu_;
};

}  // namespace quorl::secret
