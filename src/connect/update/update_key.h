// The public half of the key with which the service signs its update manifests (Ed25519, 32
// bytes, standard Base64). A manifest whose signature this key does not confirm is refused. The
// key is given to the build (QUORL_UPDATE_PUBLIC_KEY; see cmake/QuorlUpdateKey.cmake): the
// repository holds no private half of a key that an installed program trusts.
#pragma once

#include <string_view>

namespace quorl::update {

std::string_view update_public_key();

// True in a test build: the key is the test key, whose private half is in the repository for
// the tests, so anyone can sign an update that such a build accepts. It is never installed.
bool trusts_test_update_key();

}  // namespace quorl::update
