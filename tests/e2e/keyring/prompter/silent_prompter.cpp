// A system prompter for gnome-keyring that never answers: it takes the prompter's bus
// name on the session bus, accepts every prompt and never shows or completes one, so
// an unlock of a locked keyring waits for as long as its caller lets it.
//
//   silent_prompter LOG   prints "ready" once it owns the name; appends the name of
//                         every call it receives to LOG, one per line
#include <gio/gio.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

namespace {

constexpr const char* prompterName = "org.gnome.keyring.SystemPrompter";
constexpr const char* prompterPath = "/org/gnome/keyring/Prompter";
constexpr const char* introspection = R"(<node>
  <interface name="org.gnome.keyring.internal.Prompter">
    <method name="BeginPrompting"><arg type="o" name="callback" direction="in"/></method>
    <method name="PerformPrompt">
      <arg type="o" name="callback" direction="in"/>
      <arg type="s" name="type" direction="in"/>
      <arg type="a{sv}" name="properties" direction="in"/>
      <arg type="s" name="exchange" direction="in"/>
    </method>
    <method name="StopPrompting"><arg type="o" name="callback" direction="in"/></method>
  </interface>
</node>)";

struct errorFree {
    void operator()(GError* e) const noexcept { g_error_free(e); }
};

void onCall(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant*,
            GDBusMethodInvocation* invocation, gpointer log) {
    std::ofstream(*static_cast<const std::string*>(log), std::ios::app) << method << '\n';
    g_dbus_method_invocation_return_value(invocation, nullptr);
}

int fail(const char* what, GError* raw) {
    const std::unique_ptr<GError, errorFree> err(raw);
    std::fprintf(stderr, "silent_prompter: %s: %s\n", what, err ? err->message : "failed");
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: silent_prompter LOG\n");
        return 2;
    }
    const std::string log = argv[1];
    GError* err = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &err);
    if (bus == nullptr) return fail("no session bus", err);
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(introspection, &err);
    if (node == nullptr) return fail("bad interface", err);
    static const GDBusInterfaceVTable vtable = {onCall, nullptr, nullptr, {}};
    if (g_dbus_connection_register_object(bus, prompterPath, node->interfaces[0], &vtable, const_cast<std::string*>(&log),
                                          nullptr, &err) == 0) {
        return fail("could not export the prompter", err);
    }
    // DBUS_NAME_FLAG_REPLACE_EXISTING | DBUS_NAME_FLAG_DO_NOT_QUEUE; 1 is "primary owner".
    GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                                  "RequestName", g_variant_new("(su)", prompterName, 2U | 4U),
                                                  G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &err);
    if (reply == nullptr) return fail("could not take the prompter's name", err);
    guint32 owned = 0;
    g_variant_get(reply, "(u)", &owned);
    g_variant_unref(reply);
    if (owned != 1) return fail("the prompter's name is taken", nullptr);

    std::printf("ready\n");
    std::fflush(stdout);
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    g_main_loop_run(loop);
    return 0;
}
