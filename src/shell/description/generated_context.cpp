/*
 * Assembles the compiled-in Description. It copies the identity constants, lists the program's
 * manifest ahead of the shell's, and fills the local grant for window "main" with references that
 * resolve_permissions expands against those manifests.
 */
#include "shell/description/generated_context.h"

#include "shell/description/app_manifest.h"
#include "shell/description/shell_manifests.h"

namespace quorl {

// The nine "default" references pull in every core group default. The four window references add
// the changing commands that the window default leaves out. The last three are bare ids, so they
// name the program's own manifest. No reference reaches autostart or notification.
std::vector<std::string> local_grant_permissions() {
    return {"core:path:default",
            "core:event:default",
            "core:window:default",
            "core:webview:default",
            "core:app:default",
            "core:image:default",
            "core:resources:default",
            "core:menu:default",
            "core:tray:default",
            "core:window:allow-minimize",
            "core:window:allow-toggle-maximize",
            "core:window:allow-close",
            "core:window:allow-start-dragging",
            "allow-connect",
            "allow-window-active",
            "allow-snap-layout"};
}

Description generated_context() {
    Description d;
    d.product_name = std::string(kProductName);
    d.version = kAppVersion;
    d.identifier = std::string(kAppIdentifier);
    d.package_name = std::string(kPackageName);
    d.package_description = std::string(kPackageDescription);

    d.manifests.push_back(app_manifest());
    for (auto& m : shell_manifests()) d.manifests.push_back(std::move(m));

    d.local_grants.id = "local";
    d.local_grants.windows = {"main"};
    d.local_grants.local = true;
    d.local_grants.permissions = local_grant_permissions();
    return d;
}

}  // namespace quorl
