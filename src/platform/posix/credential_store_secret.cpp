// The credential store on the Secret Service (libsecret): one item per service and
// user in the default collection.
#include <libsecret/secret.h>

#include <memory>
#include <mutex>
#include <string>

#include "platform/credential_store.hpp"

namespace brevanta::platform {
namespace {

const SecretSchema& credentialSchema() {
    static const SecretSchema schema = [] {
        SecretSchema s{};
        s.name = "io.brevanta.cli.Credential";
        s.flags = SECRET_SCHEMA_NONE;
        s.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
        s.attributes[1] = {"user", SECRET_SCHEMA_ATTRIBUTE_STRING};
        s.attributes[2] = {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING};
        return s;
    }();
    return schema;
}

struct hashTableFree {
    void operator()(GHashTable* table) const noexcept { g_hash_table_unref(table); }
};
struct errorFree {
    void operator()(GError* err) const noexcept { g_error_free(err); }
};
struct passwordFree {
    // Wipes the text before releasing it.
    void operator()(gchar* password) const noexcept { secret_password_free(password); }
};
struct itemListFree {
    void operator()(GList* items) const noexcept { g_list_free_full(items, g_object_unref); }
};

// The attributes of one entry; the table borrows the strings, which outlive it.
class attributes {
public:
    attributes(const std::string& service, const std::string& user)
        : table_(g_hash_table_new(g_str_hash, g_str_equal)) {
        g_hash_table_insert(table_.get(), const_cast<char*>("service"), const_cast<char*>(service.c_str()));
        g_hash_table_insert(table_.get(), const_cast<char*>("user"), const_cast<char*>(user.c_str()));
    }
    GHashTable* get() const noexcept { return table_.get(); }

private:
    std::unique_ptr<GHashTable, hashTableFree> table_;
};

support::error storeError(std::string_view what, GError* raw) {
    std::unique_ptr<GError, errorFree> err(raw);
    std::string message(what);
    if (err) {
        // D-Bus errors arrive prefixed with their remote error name.
        g_dbus_error_strip_remote_error(err.get());
        if (err->message != nullptr && *err->message != '\0') {
            message += ": ";
            message += err->message;
        }
    }
    return support::newError(std::move(message));
}

class secretServiceStore final : public credentialStore {
public:
    support::result<std::string> Get(std::string_view service, std::string_view user) override {
        const std::string s(service);
        const std::string u(user);
        const attributes attrs(s, u);
        const std::lock_guard lock(libsecretLock());
        GError* err = nullptr;
        std::unique_ptr<gchar, passwordFree> password(
            secret_password_lookupv_sync(&credentialSchema(), attrs.get(), nullptr, &err));
        if (err != nullptr) return std::unexpected(storeError("could not read from the Secret Service", err));
        if (password) return std::string(password.get());
        if (auto locked = lockedMatch(attrs, "could not read from the Secret Service"); !locked) {
            return std::unexpected(locked.error());
        }
        return std::unexpected(credentialNotFound());
    }

    support::status Set(std::string_view service, std::string_view user, std::string_view secret) override {
        const std::string s(service);
        const std::string u(user);
        const attributes attrs(s, u);
        const std::string label = s + " " + u;
        // libsecret stores a text password only up to its first NUL byte.
        if (secret.find('\0') != std::string_view::npos) {
            return support::failure("could not save to the Secret Service: the secret contains a NUL byte");
        }
        std::string text(secret);
        const std::lock_guard lock(libsecretLock());
        GError* err = nullptr;
        const gboolean stored = secret_password_storev_sync(&credentialSchema(), attrs.get(), SECRET_COLLECTION_DEFAULT,
                                                            label.c_str(), text.c_str(), nullptr, &err);
        wipe(text);
        if (err != nullptr || stored == FALSE) return std::unexpected(storeError("could not save to the Secret Service", err));
        return {};
    }

    support::status Delete(std::string_view service, std::string_view user) override {
        const std::string s(service);
        const std::string u(user);
        const attributes attrs(s, u);
        const std::lock_guard lock(libsecretLock());
        GError* err = nullptr;
        const gboolean removed = secret_password_clearv_sync(&credentialSchema(), attrs.get(), nullptr, &err);
        if (err != nullptr) return std::unexpected(storeError("could not delete from the Secret Service", err));
        if (removed != FALSE) return {};
        if (auto locked = lockedMatch(attrs, "could not delete from the Secret Service"); !locked) {
            return std::unexpected(locked.error());
        }
        return std::unexpected(credentialNotFound());
    }

private:
    // libsecret reports an entry whose unlock prompt was refused or could not be
    // shown exactly like a missing one; a search that does not unlock tells them apart.
    static support::status lockedMatch(const attributes& attrs, std::string_view what) {
        GError* err = nullptr;
        std::unique_ptr<GList, itemListFree> items(
            secret_service_search_sync(nullptr, &credentialSchema(), attrs.get(), SECRET_SEARCH_ALL, nullptr, &err));
        if (err != nullptr) return std::unexpected(storeError(what, err));
        for (const GList* item = items.get(); item != nullptr; item = item->next) {
            if (secret_item_get_locked(static_cast<SecretItem*>(item->data)) != FALSE) {
                return support::failure(std::string(what) + ": the keyring is locked");
            }
        }
        return {};
    }

    static void wipe(std::string& text) noexcept {
        volatile char* bytes = text.data();
        for (std::size_t i = 0; i < text.size(); ++i) bytes[i] = '\0';
    }

    // One process-wide lock: libsecret's sync calls share the service singleton and
    // the session bus connection, and credential operations are rare and short.
    static std::mutex& libsecretLock() {
        static std::mutex shared;
        return shared;
    }
};

}  // namespace

std::shared_ptr<credentialStore> systemCredentials() { return std::make_shared<secretServiceStore>(); }

}  // namespace brevanta::platform
