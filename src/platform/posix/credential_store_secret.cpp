// The credential store on the Secret Service (libsecret): one item per service and
// user in the default collection.
//
// libsecret and the GLib stack under it are loaded on the first credential operation,
// not at start: most runs (a data read with BREVANTA_API_KEY, help, version) never
// touch the store, and mapping and relocating those libraries would cost each of them
// a few milliseconds and megabytes.
#include <dlfcn.h>
#include <libsecret/secret.h>

#include <memory>
#include <mutex>
#include <string>

#include "platform/credential_store.hpp"

namespace brevanta::platform {
namespace {

// The library's run-time name, the one the linker would have recorded.
constexpr const char* libsecretName = "libsecret-1.so.0";

// The functions the store calls, each typed after its declaration in the headers.
struct secretFunctions {
    decltype(&::secret_password_lookupv_sync) lookup;
    decltype(&::secret_password_storev_sync) store;
    decltype(&::secret_password_clearv_sync) clear;
    decltype(&::secret_password_free) passwordFree;
    decltype(&::secret_service_search_sync) search;
    decltype(&::secret_item_get_locked) itemLocked;
    decltype(&::g_hash_table_new) hashTableNew;
    decltype(&::g_hash_table_insert) hashTableInsert;
    decltype(&::g_hash_table_unref) hashTableUnref;
    decltype(&::g_str_hash) strHash;
    decltype(&::g_str_equal) strEqual;
    decltype(&::g_error_free) errorFree;
    decltype(&::g_dbus_error_strip_remote_error) stripRemoteError;
    decltype(&::g_list_free_full) listFreeFull;
    decltype(&::g_object_unref) objectUnref;
};

struct libraryClose {
    void operator()(void* handle) const noexcept { dlclose(handle); }
};

// The loaded library, or why it could not be loaded.
class secretLibrary {
public:
    secretLibrary() {
        // GLib cannot be unloaded safely: the library stays mapped once loaded.
        handle_.reset(dlopen(libsecretName, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE));
        if (!handle_) {
            fail();
            return;
        }
        if (bind(functions_.lookup, "secret_password_lookupv_sync") && bind(functions_.store, "secret_password_storev_sync") &&
            bind(functions_.clear, "secret_password_clearv_sync") && bind(functions_.passwordFree, "secret_password_free") &&
            bind(functions_.search, "secret_service_search_sync") && bind(functions_.itemLocked, "secret_item_get_locked") &&
            bind(functions_.hashTableNew, "g_hash_table_new") && bind(functions_.hashTableInsert, "g_hash_table_insert") &&
            bind(functions_.hashTableUnref, "g_hash_table_unref") && bind(functions_.strHash, "g_str_hash") &&
            bind(functions_.strEqual, "g_str_equal") && bind(functions_.errorFree, "g_error_free") &&
            bind(functions_.stripRemoteError, "g_dbus_error_strip_remote_error") &&
            bind(functions_.listFreeFull, "g_list_free_full") && bind(functions_.objectUnref, "g_object_unref")) {
            ready_ = true;
        }
    }

    // The functions, or nullptr when the library is unavailable (see problem()).
    const secretFunctions* functions() const noexcept { return ready_ ? &functions_ : nullptr; }
    const std::string& problem() const noexcept { return problem_; }

private:
    template <class Function>
    bool bind(Function& target, const char* name) {
        // Symbols of libsecret's own dependencies (GLib) are found through its handle.
        void* found = dlsym(handle_.get(), name);
        if (found == nullptr) {
            fail();
            return false;
        }
        target = reinterpret_cast<Function>(found);
        return true;
    }

    void fail() {
        const char* reason = dlerror();
        problem_ = "the Secret Service library could not be loaded";
        if (reason != nullptr) {
            problem_ += " (";
            problem_ += reason;
            problem_ += ')';
        }
    }

    std::unique_ptr<void, libraryClose> handle_;
    secretFunctions functions_{};
    bool ready_ = false;
    std::string problem_;
};

// Loaded once, on first use, for the life of the process.
const secretLibrary& libsecret() {
    static const secretLibrary loaded;
    return loaded;
}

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
    const secretFunctions* fn;
    void operator()(GHashTable* table) const noexcept { fn->hashTableUnref(table); }
};
struct errorFree {
    const secretFunctions* fn;
    void operator()(GError* err) const noexcept { fn->errorFree(err); }
};
struct passwordFree {
    const secretFunctions* fn;
    // Wipes the text before releasing it.
    void operator()(gchar* password) const noexcept { fn->passwordFree(password); }
};
struct itemListFree {
    const secretFunctions* fn;
    void operator()(GList* items) const noexcept { fn->listFreeFull(items, fn->objectUnref); }
};

// The attributes of one entry. The table borrows the strings, so they live here too
// and the whole stays where it was made.
class attributes {
public:
    attributes(const secretFunctions& fn, std::string_view service, std::string_view user)
        : service_(service), user_(user), table_(fn.hashTableNew(fn.strHash, fn.strEqual), hashTableFree{&fn}) {
        fn.hashTableInsert(table_.get(), const_cast<char*>("service"), const_cast<char*>(service_.c_str()));
        fn.hashTableInsert(table_.get(), const_cast<char*>("user"), const_cast<char*>(user_.c_str()));
    }
    attributes(const attributes&) = delete;
    attributes& operator=(const attributes&) = delete;

    GHashTable* get() const noexcept { return table_.get(); }
    // The entry's label in the keyring.
    std::string label() const { return service_ + " " + user_; }

private:
    const std::string service_;
    const std::string user_;
    std::unique_ptr<GHashTable, hashTableFree> table_;
};

support::error storeError(const secretFunctions& fn, std::string_view what, GError* raw) {
    std::unique_ptr<GError, errorFree> err(raw, errorFree{&fn});
    std::string message(what);
    if (err) {
        // D-Bus errors arrive prefixed with their remote error name.
        fn.stripRemoteError(err.get());
        if (err->message != nullptr && *err->message != '\0') {
            message += ": ";
            message += err->message;
        }
    }
    return support::newError(std::move(message));
}

// The loaded functions, or the failure of `what` when libsecret is unavailable.
support::result<const secretFunctions*> loaded(std::string_view what) {
    const secretLibrary& library = libsecret();
    if (const secretFunctions* fn = library.functions()) return fn;
    return support::failure(std::string(what) + ": " + library.problem());
}

constexpr std::string_view readFailure = "could not read from the Secret Service";
constexpr std::string_view saveFailure = "could not save to the Secret Service";
constexpr std::string_view deleteFailure = "could not delete from the Secret Service";

class secretServiceStore final : public credentialStore {
public:
    support::result<support::secret> Get(std::string_view service, std::string_view user) override {
        const auto library = loaded(readFailure);
        if (!library) return std::unexpected(library.error());
        const secretFunctions& fn = **library;
        const attributes attrs(fn, service, user);
        const std::lock_guard lock(libsecretLock());
        GError* err = nullptr;
        std::unique_ptr<gchar, passwordFree> password(fn.lookup(&credentialSchema(), attrs.get(), nullptr, &err),
                                                      passwordFree{&fn});
        if (err != nullptr) return std::unexpected(storeError(fn, readFailure, err));
        if (password) return support::secret(password.get());
        if (auto locked = lockedMatch(fn, attrs, readFailure); !locked) return std::unexpected(locked.error());
        return std::unexpected(credentialNotFound());
    }

    support::status Set(std::string_view service, std::string_view user, std::string_view secret) override {
        // libsecret stores a text password only up to its first NUL byte.
        if (secret.find('\0') != std::string_view::npos) {
            return support::failure(std::string(saveFailure) + ": the secret contains a NUL byte");
        }
        const auto library = loaded(saveFailure);
        if (!library) return std::unexpected(library.error());
        const secretFunctions& fn = **library;
        const attributes attrs(fn, service, user);
        const std::string label = attrs.label();
        const support::secret text(secret);
        const std::lock_guard lock(libsecretLock());
        GError* err = nullptr;
        const gboolean stored =
            fn.store(&credentialSchema(), attrs.get(), SECRET_COLLECTION_DEFAULT, label.c_str(), text.c_str(), nullptr, &err);
        if (err != nullptr || stored == FALSE) return std::unexpected(storeError(fn, saveFailure, err));
        return {};
    }

    support::status Delete(std::string_view service, std::string_view user) override {
        const auto library = loaded(deleteFailure);
        if (!library) return std::unexpected(library.error());
        const secretFunctions& fn = **library;
        const attributes attrs(fn, service, user);
        const std::lock_guard lock(libsecretLock());
        GError* err = nullptr;
        const gboolean removed = fn.clear(&credentialSchema(), attrs.get(), nullptr, &err);
        if (err != nullptr) return std::unexpected(storeError(fn, deleteFailure, err));
        if (removed != FALSE) return {};
        if (auto locked = lockedMatch(fn, attrs, deleteFailure); !locked) return std::unexpected(locked.error());
        return std::unexpected(credentialNotFound());
    }

private:
    // libsecret reports an entry whose unlock prompt was refused or could not be
    // shown exactly like a missing one; a search that does not unlock tells them apart.
    static support::status lockedMatch(const secretFunctions& fn, const attributes& attrs, std::string_view what) {
        GError* err = nullptr;
        std::unique_ptr<GList, itemListFree> items(
            fn.search(nullptr, &credentialSchema(), attrs.get(), SECRET_SEARCH_ALL, nullptr, &err), itemListFree{&fn});
        if (err != nullptr) return std::unexpected(storeError(fn, what, err));
        for (const GList* item = items.get(); item != nullptr; item = item->next) {
            if (fn.itemLocked(static_cast<SecretItem*>(item->data)) != FALSE) {
                return support::failure(std::string(what) + ": the keyring is locked");
            }
        }
        return {};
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
