// SecretStore over the Secret Service API (libsecret). Secrets are items of the default
// collection, found by the attribute "name" under the schema "app.quorl.desktop.Secret".
// Nothing here may prompt the user: locked items and a locked keyring count as failures, and no
// search or store asks the service to unlock anything.
#include <libsecret/secret.h>

#include <memory>

#include "platform/glib_handles/glib_handles.h"
#include "platform/secret/secret_store.h"

namespace quorl::secret {
namespace {

using glib_handles::GObjectPtr;
using ErrorPtr = glib_handles::GErrorPtr;

// Owning wrappers so results are released on every return path; the list deleter also unrefs each
// item.
struct HashTableFree {
    void operator()(GHashTable* t) const { g_hash_table_unref(t); }
};
using HashTablePtr = std::unique_ptr<GHashTable, HashTableFree>;

struct ItemListFree {
    void operator()(GList* l) const { g_list_free_full(l, g_object_unref); }
};
using ItemListPtr = std::unique_ptr<GList, ItemListFree>;

struct ValueFree {
    void operator()(SecretValue* v) const { secret_value_unref(v); }
};
using ValuePtr = std::unique_ptr<SecretValue, ValueFree>;

// One static schema whose items carry a single string attribute, "name"; the nullptr entry ends
// the attribute list.
const SecretSchema* schema() {
    static const SecretSchema s = {
        "app.quorl.desktop.Secret",
        SECRET_SCHEMA_NONE,
        {{"name", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    return &s;
}

// Takes ownership of the GError and frees it, appending its message after the caller's text when
// there is one.
std::string error_text(const char* what, GError* raw) {
    ErrorPtr err(raw);
    std::string text = what;
    if (err && err->message) text += std::string(": ") + err->message;
    return text;
}

// The table owns copies of key and value, freed with g_free; g_strndup copies exactly name.size()
// bytes, since the view need not end in a nul.
HashTablePtr attributes_for(std::string_view name) {
    HashTablePtr attrs(g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free));
    g_hash_table_insert(attrs.get(), g_strdup("name"), g_strndup(name.data(), name.size()));
    return attrs;
}

// The service object is a per-process singleton of libsecret; each call takes its own reference.
Result<GObjectPtr<SecretService>> open_service() {
    GError* err = nullptr;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &err);
    if (!service) return fail(error_text("secret service not reachable", err));
    return GObjectPtr<SecretService>(service);
}

class LibsecretStore : public SecretStore {
public:
    Result<std::optional<std::string>> lookup(std::string_view name) override {
        auto service = open_service();
        if (!service) return std::move(service).take_error();
        HashTablePtr attrs = attributes_for(name);
        GError* err = nullptr;
        // Searches every matching item and loads the secrets it can; no unlock flag is passed, so
        // nothing is unlocked here.
        ItemListPtr items(secret_service_search_sync(service->get(), schema(), attrs.get(),
                                                     static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL |
                                                                                    SECRET_SEARCH_LOAD_SECRETS),
                                                     nullptr, &err));
        if (err) return fail(error_text("secret service search failed", err));
        bool locked = false;
        // The first unlocked item with text wins; locked items are skipped but remembered, so a
        // name found only in locked items is a failure rather than "absent".
        for (GList* l = items.get(); l; l = l->next) {
            auto* item = static_cast<SecretItem*>(l->data);
            if (secret_item_get_locked(item)) {
                locked = true;
                continue;
            }
            ValuePtr value(secret_item_get_secret(item));
            if (!value) continue;
            const gchar* text = secret_value_get_text(value.get());
            if (text) return std::optional<std::string>(std::string(text));
        }
        if (locked) return fail("keyring is locked");
        // No item at all is "absent", which lets fetch_key create a key.
        return std::optional<std::string>{};
    }

    Status store(std::string_view name, std::string_view label, std::string_view secret) override {
        auto service = open_service();
        if (!service) return std::move(service).take_error();
        GError* err = nullptr;
        // The default collection is read first only to refuse a locked one before anything is
        // written.
        GObjectPtr<SecretCollection> collection(secret_collection_for_alias_sync(
            service->get(), SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &err));
        if (err) return fail(error_text("default keyring not reachable", err));
        if (!collection) return fail("no default keyring");
        if (secret_collection_get_locked(collection.get())) return fail("keyring is locked");

        HashTablePtr attrs = attributes_for(name);
        ValuePtr value(secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain"));
        std::string label_text(label);
        // Stored in the default collection with the same schema and attributes that lookup
        // searches, so a later store with the same name replaces the item.
        if (!secret_service_store_sync(service->get(), schema(), attrs.get(), SECRET_COLLECTION_DEFAULT,
                                       label_text.c_str(), value.get(), nullptr, &err))
            return fail(error_text("storing the secret failed", err));
        return {};
    }
};

}  // namespace

// One store for the process, built on the first call.
SecretStore& system_secret_store() {
    static LibsecretStore store;
    return store;
}

}  // namespace quorl::secret
