// The credential store on the Secret Service (libsecret): one item per service and
// user in the default collection.
//
// libsecret and the GLib stack under it are loaded on the first credential operation,
// not at start: most runs (a data read with BREVANTA_API_KEY, help, version) never
// touch the store, and mapping and relocating those libraries would cost each of them
// a few milliseconds and megabytes.
#include <dlfcn.h>
#include <libsecret/secret.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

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
    decltype(&::g_cancellable_new) cancellableNew;
    decltype(&::g_cancellable_cancel) cancellableCancel;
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
            bind(functions_.listFreeFull, "g_list_free_full") && bind(functions_.objectUnref, "g_object_unref") &&
            bind(functions_.cancellableNew, "g_cancellable_new") && bind(functions_.cancellableCancel, "g_cancellable_cancel")) {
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

// libsecret's sync calls share the service singleton and the session bus connection,
// so they take turns; a caller whose context ends stops waiting for its turn.
class callTurns {
public:
    bool enter(const support::contextRef& ctx) {
        const support::callbackRegistration wake = ctx->onDone([this] {
            const std::scoped_lock lock(mutex_);
            changed_.notify_all();
        });
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return !busy_ || ctx->done(); });
        if (ctx->done()) return false;
        busy_ = true;
        return true;
    }
    void leave() {
        {
            const std::scoped_lock lock(mutex_);
            busy_ = false;
        }
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool busy_ = false;
};

class callTurn {
public:
    callTurn(callTurns& turns, const support::contextRef& ctx) : turns_(turns), entered_(turns.enter(ctx)) {}
    ~callTurn() {
        if (entered_) turns_.leave();
    }
    callTurn(const callTurn&) = delete;
    callTurn& operator=(const callTurn&) = delete;
    explicit operator bool() const noexcept { return entered_; }

private:
    callTurns& turns_;
    bool entered_;
};

// Process-wide: credential operations are rare and short, but for a prompt.
callTurns& libsecretTurns() {
    static callTurns shared;
    return shared;
}

// The context's end, when it came, says why a call failed better than the library's
// "operation was cancelled".
support::error storeError(const secretFunctions& fn, std::string_view what, GError* raw, const support::contextRef& ctx) {
    std::unique_ptr<GError, errorFree> err(raw, errorFree{&fn});
    if (const auto ended = ctx->err()) return support::wrap(*ended, what);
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

// libsecret reports an entry whose unlock prompt was refused or could not be shown
// exactly like a missing one; a search that does not unlock tells them apart.
support::status lockedMatch(const secretFunctions& fn, const attributes& attrs, std::string_view what, GCancellable* cancellable,
                            const support::contextRef& ctx) {
    GError* err = nullptr;
    std::unique_ptr<GList, itemListFree> items(
        fn.search(nullptr, &credentialSchema(), attrs.get(), SECRET_SEARCH_ALL, cancellable, &err), itemListFree{&fn});
    if (err != nullptr) return std::unexpected(storeError(fn, what, err, ctx));
    for (const GList* item = items.get(); item != nullptr; item = item->next) {
        if (fn.itemLocked(static_cast<SecretItem*>(item->data)) != FALSE) {
            return support::failure(std::string(what) + ": the keyring is locked");
        }
    }
    return {};
}

// Runs one operation of the store: its libsecret calls go on a thread of their own,
// and the caller waits for them or for the end of its context, whichever comes first.
// The context's end cancels the calls (libsecret then dismisses an open unlock prompt),
// but the wait does not count on that: gnome-keyring can drop a prompt whose dialog
// has not appeared yet without ever completing it, and the call then never returns.
// `call` gets its own copy of the functions and a cancellable; it must own whatever
// else it uses, since it may outlive the caller.
template <class T, class Call>
support::result<T> interruptible(const secretFunctions& fn, const support::contextRef& ctx, std::string_view what, Call call) {
    if (const auto ended = ctx->err()) return std::unexpected(support::wrap(*ended, what));
    const callTurn turn(libsecretTurns(), ctx);
    if (!turn) return std::unexpected(support::wrap(ctx->err().value_or(support::canceled()), what));

    struct pending {
        std::mutex mutex;
        std::condition_variable changed;
        std::optional<support::result<T>> outcome;
    };
    const auto shared = std::make_shared<pending>();
    const std::shared_ptr<GCancellable> cancellable(fn.cancellableNew(), [unref = fn.objectUnref](GCancellable* c) { unref(c); });
    const support::callbackRegistration cancelOnEnd = ctx->onDone([cancel = fn.cancellableCancel, cancellable, shared] {
        cancel(cancellable.get());
        const std::scoped_lock lock(shared->mutex);
        shared->changed.notify_all();
    });
    try {
        std::thread([shared, cancellable, fn, call = std::move(call)]() mutable {
            auto outcome = call(fn, cancellable.get());
            const std::scoped_lock lock(shared->mutex);
            shared->outcome.emplace(std::move(outcome));
            shared->changed.notify_all();
        }).detach();
    } catch (const std::system_error& e) {
        return support::failure(std::string(what) + ": " + e.what());
    }
    std::unique_lock lock(shared->mutex);
    shared->changed.wait(lock, [&] { return shared->outcome.has_value() || ctx->done(); });
    if (shared->outcome) return std::move(*shared->outcome);
    return std::unexpected(support::wrap(ctx->err().value_or(support::canceled()), what));
}

// The store's operations as they run on a thread of their own (see interruptible).
support::result<support::secret> lookupEntry(const secretFunctions& fn, GCancellable* cancellable, const support::contextRef& ctx,
                                         std::string_view service, std::string_view user) {
    const attributes attrs(fn, service, user);
    GError* err = nullptr;
    std::unique_ptr<gchar, passwordFree> password(fn.lookup(&credentialSchema(), attrs.get(), cancellable, &err),
                                                  passwordFree{&fn});
    if (err != nullptr) return std::unexpected(storeError(fn, readFailure, err, ctx));
    if (password) return support::secret(password.get());
    if (auto locked = lockedMatch(fn, attrs, readFailure, cancellable, ctx); !locked) return std::unexpected(locked.error());
    return std::unexpected(credentialNotFound());
}

support::status storeEntry(const secretFunctions& fn, GCancellable* cancellable, const support::contextRef& ctx,
                           std::string_view service, std::string_view user, const support::secret& text) {
    const attributes attrs(fn, service, user);
    const std::string label = attrs.label();
    GError* err = nullptr;
    const gboolean stored =
        fn.store(&credentialSchema(), attrs.get(), SECRET_COLLECTION_DEFAULT, label.c_str(), text.c_str(), cancellable, &err);
    if (err != nullptr || stored == FALSE) return std::unexpected(storeError(fn, saveFailure, err, ctx));
    return {};
}

support::status clearEntry(const secretFunctions& fn, GCancellable* cancellable, const support::contextRef& ctx,
                           std::string_view service, std::string_view user) {
    const attributes attrs(fn, service, user);
    GError* err = nullptr;
    const gboolean removed = fn.clear(&credentialSchema(), attrs.get(), cancellable, &err);
    if (err != nullptr) return std::unexpected(storeError(fn, deleteFailure, err, ctx));
    if (removed != FALSE) return {};
    if (auto locked = lockedMatch(fn, attrs, deleteFailure, cancellable, ctx); !locked) return std::unexpected(locked.error());
    return std::unexpected(credentialNotFound());
}

class secretServiceStore final : public credentialStore {
public:
    support::result<support::secret> Get(const support::contextRef& ctx, std::string_view service, std::string_view user) override {
        const auto library = loaded(readFailure);
        if (!library) return std::unexpected(library.error());
        return interruptible<support::secret>(
            **library, ctx, readFailure,
            [ctx, service = std::string(service), user = std::string(user)](const secretFunctions& fn, GCancellable* c) {
                return lookupEntry(fn, c, ctx, service, user);
            });
    }

    support::status Set(const support::contextRef& ctx, std::string_view service, std::string_view user,
                        std::string_view secret) override {
        // libsecret stores a text password only up to its first NUL byte.
        if (secret.find('\0') != std::string_view::npos) {
            return support::failure(std::string(saveFailure) + ": the secret contains a NUL byte");
        }
        const auto library = loaded(saveFailure);
        if (!library) return std::unexpected(library.error());
        return interruptible<void>(
            **library, ctx, saveFailure,
            [ctx, service = std::string(service), user = std::string(user), text = support::secret(secret)](
                const secretFunctions& fn, GCancellable* c) mutable { return storeEntry(fn, c, ctx, service, user, text); });
    }

    support::status Delete(const support::contextRef& ctx, std::string_view service, std::string_view user) override {
        const auto library = loaded(deleteFailure);
        if (!library) return std::unexpected(library.error());
        return interruptible<void>(
            **library, ctx, deleteFailure,
            [ctx, service = std::string(service), user = std::string(user)](const secretFunctions& fn, GCancellable* c) {
                return clearEntry(fn, c, ctx, service, user);
            });
    }
};

}  // namespace

std::shared_ptr<credentialStore> systemCredentials() { return std::make_shared<secretServiceStore>(); }

}  // namespace brevanta::platform
