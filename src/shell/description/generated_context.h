// The compiled-in application description: names and version, the permission manifests and the
// grants that pages of local origin hold from the start. Built once at start-up; the shell's
// permission authority is made from its manifests and local grants.
#pragma once

#include <string>
#include <vector>

#include "shell/description/app_identity.h"
#include "shell/description/permissions.h"

namespace quorl {

struct Description {
    std::string product_name;
    AppVersion version;
    std::string identifier;
    std::string package_name;
    std::string package_description;
    std::vector<std::string> package_authors;

    std::vector<Manifest> manifests;  // the program's own manifest first, then the shell's
    Capability local_grants;          // window "main", local origin, no remote URL
};

// The permission references of the local grants.
std::vector<std::string> local_grant_permissions();

// Builds the whole description by value.
Description generated_context();

}  // namespace quorl
