// Per-user secret storage: small named secrets kept by the desktop's secret service on behalf of
// the logged-in user. The Linux implementation talks to the Secret Service (gnome-keyring and
// friends) over D-Bus; FakeSecretStore keeps secrets in memory for unit tests.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace quorl::secret {

class SecretStore {
public:
    virtual ~SecretStore() = default;

    // The secret stored under `name`; none when no such secret exists. A failure means the store
    // could not answer (no secret service reachable, its keyring locked, ...).
    virtual Result<std::optional<std::string>> lookup(std::string_view name) = 0;

    // Stores `secret` under `name`, replacing a previous one. `label` is what the user sees in
    // the keyring manager. Never asks the user anything: a locked keyring is a failure.
    virtual Status store(std::string_view name, std::string_view label, std::string_view secret) = 0;
};

// The user's Secret Service on the session bus.
SecretStore& system_secret_store();

}  // namespace quorl::secret
