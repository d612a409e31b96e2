// A file manager as the desktop offers one on the session bus:
//   file_manager_standin RECORD [ok|error|silent]
// owns org.freedesktop.FileManager1, creates RECORD.ready once it has the
// name, and appends one line per call to RECORD: the method, its URIs in
// brackets and the startup id. It answers each call as told: with success,
// with an error, or never. It ends when the bus goes away.
#include <gio/gio.h>

#include <cstdio>
#include <string>

namespace {

const char* introspection =
    "<node><interface name='org.freedesktop.FileManager1'>"
    "<method name='ShowFolders'><arg type='as' direction='in'/><arg type='s' "
    "direction='in'/></method>"
    "<method name='ShowItems'><arg type='as' direction='in'/><arg type='s' "
    "direction='in'/></method>"
    "<method name='ShowItemProperties'><arg type='as' direction='in'/><arg type='s' "
    "direction='in'/></method>"
    "</interface></node>";

std::string record_path;
std::string answer = "ok";
GMainLoop* loop = nullptr;

void append(const std::string& path, const std::string& line) {
    FILE* file = std::fopen(path.c_str(), "a");
    if (file == nullptr)
        return;
    std::fputs(line.c_str(), file);
    std::fclose(file);
}

void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
             GVariant* parameters, GDBusMethodInvocation* invocation, gpointer) {
    GVariantIter* uris = nullptr;
    const gchar* startup = nullptr;
    g_variant_get(parameters, "(as&s)", &uris, &startup);
    std::string line = method;
    const gchar* uri = nullptr;
    while (g_variant_iter_next(uris, "&s", &uri))
        line += std::string(" [") + uri + "]";
    g_variant_iter_free(uris);
    line += std::string(" startup=") + startup + "\n";
    append(record_path, line);
    if (answer == "ok") {
        g_dbus_method_invocation_return_value(invocation, nullptr);
    } else if (answer == "error") {
        g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.Failed",
                                                   "refused by the stand-in");
    } else {
        g_object_ref(invocation);  // never answered
    }
}

const GDBusInterfaceVTable vtable = {on_call, nullptr, nullptr, {}};
GDBusNodeInfo* node = nullptr;

void on_bus(GDBusConnection* connection, const gchar*, gpointer) {
    g_dbus_connection_register_object(connection, "/org/freedesktop/FileManager1",
                                      node->interfaces[0], &vtable, nullptr, nullptr, nullptr);
}

void on_name(GDBusConnection*, const gchar*, gpointer) {
    append(record_path + ".ready", "");
}

void on_lost(GDBusConnection*, const gchar*, gpointer) {
    g_main_loop_quit(loop);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2)
        return 2;
    record_path = argv[1];
    if (argc > 2)
        answer = argv[2];
    node = g_dbus_node_info_new_for_xml(introspection, nullptr);
    loop = g_main_loop_new(nullptr, FALSE);
    g_bus_own_name(G_BUS_TYPE_SESSION, "org.freedesktop.FileManager1", G_BUS_NAME_OWNER_FLAGS_NONE,
                   on_bus, on_name, on_lost, nullptr, nullptr);
    g_main_loop_run(loop);
    return 0;
}
