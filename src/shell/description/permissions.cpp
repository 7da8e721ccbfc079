/*
 * Expands permission references into the commands they allow and deny. resolve_permissions feeds
 * each reference to one Resolver, which splits it into manifest key and id and finds the manifest
 * by linear search. It then either adds one permission's commands or walks the manifest's default
 * set recursively, while a stack of active set names catches cycles. The two std::set members sort
 * and drop repeats before result copies them out.
 */
#include "shell/description/permissions.h"

#include <algorithm>
#include <set>

namespace quorl {
namespace {

struct Reference {
    std::string manifest;
    std::string id;
};

// Splitting at the last ':' keeps colons inside keys: "core:window:allow-minimize" gives manifest
// "core:window" and id "allow-minimize". A reference with no colon belongs to owner.
Reference split_reference(std::string_view ref, std::string_view owner) {
    auto colon = ref.rfind(':');
    if (colon == std::string_view::npos) return {std::string(owner), std::string(ref)};
    return {std::string(ref.substr(0, colon)), std::string(ref.substr(colon + 1))};
}

const Manifest* find_manifest(const std::vector<Manifest>& manifests, std::string_view key) {
    for (const auto& m : manifests)
        if (m.key == key) return &m;
    return nullptr;
}

class Resolver {
public:
    explicit Resolver(const std::vector<Manifest>& manifests) : manifests_(manifests) {}

    // `owner` is the manifest whose bare ids `ref` may use.
    Status add(std::string_view ref, std::string_view owner, std::vector<std::string>& active_sets) {
        Reference r = split_reference(ref, owner);
        const Manifest* m = find_manifest(manifests_, r.manifest);
        if (!m) return fail("Permission " + std::string(ref) + " not found");

        // active_sets holds the default sets being expanded right now, so "ring1:default" →
        // "ring2:default" → "ring1:default" is caught. The set is popped after a successful walk,
        // so the same set may still be reached again along another path.
        if (r.id == "default") {
            std::string set_name = r.manifest + ":default";
            if (std::find(active_sets.begin(), active_sets.end(), set_name) != active_sets.end())
                return fail("permission set " + set_name + " refers to itself");
            if (m->default_set.empty()) return fail("Permission " + std::string(ref) + " not found");
            active_sets.push_back(set_name);
            for (const auto& inner : m->default_set) {
                // A bare id inside a default set names a permission of the manifest that owns the
                // set, so that manifest's key becomes the owner.
                Status s = add(inner, m->key, active_sets);
                if (!s) return s;
            }
            active_sets.pop_back();
            return {};
        }

        // The search stops at the first permission with the id. One command can end up in both
        // allowed_ and denied_, and nothing here weighs the two against each other.
        for (const auto& p : m->permissions) {
            if (p.id != r.id) continue;
            for (const auto& c : p.allow) allowed_.insert(qualified_command(m->key, c));
            for (const auto& c : p.deny) denied_.insert(qualified_command(m->key, c));
            return {};
        }
        return fail("Permission " + std::string(ref) + " not found");
    }

    ResolvedCommands result() const {
        return {std::vector<std::string>(allowed_.begin(), allowed_.end()),
                std::vector<std::string>(denied_.begin(), denied_.end())};
    }

private:
    const std::vector<Manifest>& manifests_;
    std::set<std::string> allowed_;
    std::set<std::string> denied_;
};

}  // namespace

// With any other key the name is qualified: ("core:window", "minimize") gives
// "core:window|minimize".
std::string qualified_command(std::string_view manifest_key, std::string_view command) {
    if (manifest_key == kAppManifestKey) return std::string(command);
    std::string out(manifest_key);
    out += '|';
    out += command;
    return out;
}

Result<ResolvedCommands> resolve_permissions(const std::vector<Manifest>& manifests,
                                             const std::vector<std::string>& references) {
    Resolver resolver(manifests);
    std::vector<std::string> active_sets;
    for (const auto& ref : references) {
        // Top-level references use the program's manifest as owner, so "allow-connect" is looked
        // up under kAppManifestKey.
        Status s = resolver.add(ref, kAppManifestKey, active_sets);
        if (!s) return std::move(s).take_error();
    }
    return resolver.result();
}

}  // namespace quorl
