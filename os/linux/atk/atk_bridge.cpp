// The toolkit's side of ATK, which the AT-SPI bridge calls: the root
// object, the event listeners (emission hooks on the objects' signals) and
// the key listeners that hear every key before the program; starting the
// bridge, and serving its GLib main context from the back-end's loop.
#include "os/linux/atk/atk_objects.h"
#include "os/linux/atk/atk_libraries.h"

#include <atk-bridge.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace atkadapter {

namespace {

AtkObject* rootObject() { return adapter.application; }
const gchar* toolkitName() { return "fvsetup"; }
const gchar* toolkitVersion() { return "1.0"; }

// The bridge listens to signals named "toolkit:Type:signal[:detail]"; as in
// GTK, each becomes an emission hook on that signal.
guint addEventListener(GSignalEmissionHook hook, const gchar* eventType) {
    gchar** parts = g_strsplit(eventType, ":", 4);
    guint id = 0;
    if (g_strv_length(parts) >= 3) {
        const GType type = g_type_from_name(parts[1]);
        if (type != 0) {
            gpointer reference = G_TYPE_IS_INTERFACE(type) ? g_type_default_interface_ref(type) : g_type_class_ref(type);
            const guint signal = g_signal_lookup(parts[2], type);
            if (signal != 0) {
                const GQuark detail = parts[3] != nullptr ? g_quark_from_string(parts[3]) : 0;
                const gulong hookId = g_signal_add_emission_hook(signal, detail, hook, g_strdup(eventType), g_free);
                id = adapter.nextListener++;
                adapter.listeners.push_back(Listener{id, signal, hookId});
            }
            if (G_TYPE_IS_INTERFACE(type))
                g_type_default_interface_unref(reference);
            else
                g_type_class_unref(reference);
        }
    }
    g_strfreev(parts);
    return id;
}

// Every key the window receives goes to these first (the bridge's passes it
// to the readers through the registry); a key one of them consumes never
// reaches the program.
guint addKeyListener(AtkKeySnoopFunc function, gpointer data) {
    const guint id = adapter.nextListener++;
    adapter.keyListeners.push_back(KeyListener{id, function, data});
    return id;
}

void removeKeyListener(guint id) {
    std::erase_if(adapter.keyListeners, [id](const KeyListener& listener) { return listener.id == id; });
}

void removeEventListener(guint id) {
    for (auto it = adapter.listeners.begin(); it != adapter.listeners.end(); ++it) {
        if (it->id != id) continue;
        g_signal_remove_emission_hook(it->signal, it->hook);
        adapter.listeners.erase(it);
        return;
    }
}

bool isSet(const char* variable) {
    const char* value = std::getenv(variable);
    return value != nullptr && *value != 0;
}

// As GTK: the bridge is loaded where a session bus can lead to the
// accessibility bus, unless NO_AT_BRIDGE=1 says otherwise.
bool busConfigured() {
    const char* noBridge = std::getenv("NO_AT_BRIDGE");
    if (noBridge != nullptr && std::strcmp(noBridge, "1") == 0) return false;
    return isSet("AT_SPI_BUS_ADDRESS") || isSet("DBUS_SESSION_BUS_ADDRESS");
}


void start() {
    registerTypes();
    auto* util = static_cast<AtkUtilClass*>(g_type_class_ref(ATK_TYPE_UTIL));
    util->get_root = rootObject;
    util->get_toolkit_name = toolkitName;
    util->get_toolkit_version = toolkitVersion;
    util->add_global_event_listener = addEventListener;
    util->remove_global_event_listener = removeEventListener;
    util->add_key_event_listener = addKeyListener;
    util->remove_key_event_listener = removeKeyListener;

    adapter.application = makeObject(Kind::Application, -1, platform::AccessibleRole::StaticText, nullptr);
    atk_object_set_name(adapter.application, "fvsetup");
    adapter.window = makeObject(Kind::Window, -1, platform::AccessibleRole::StaticText, adapter.application);
    atk_object_set_name(adapter.window, adapter.placement.title);

    // Fails quickly where no accessibility bus answers; the program then
    // runs as without it.
    adapter.active = atk_bridge_adaptor_init(nullptr, nullptr) == 0;
}

}  // namespace

void frame(PlacementQuery placement) {
    if (!adapter.active) {
        if (adapter.tried) return;
        const WindowPlacement now = placement();
        if (!now.exists) return;
        adapter.tried = true;
        if (!busConfigured() || !librariesLoaded()) return;
        adapter.placement = now;
        start();
        if (!adapter.active) return;
    }
    // The bridge adds its event listeners only once the registry has told
    // it that a reader listens, a round trip after it starts (and again
    // when a reader comes back after none was left). What was emitted
    // before went nowhere: a window already active then has its activation
    // and focus told anew, or the reader never hears that it opened.
    const bool listening = !adapter.listeners.empty();
    if (listening && !adapter.listening) adapter.announcedActive = false;
    adapter.listening = listening;
    followTree();
    followWindow(placement());
}

bool keyEvent(const KeyReport& key) {
    if (!adapter.active || adapter.keyListeners.empty()) return false;
    char text[sizeof key.text];
    std::memcpy(text, key.text, sizeof text);
    text[sizeof text - 1] = 0;
    AtkKeyEventStruct event{};
    event.type = key.pressed ? ATK_KEY_EVENT_PRESS : ATK_KEY_EVENT_RELEASE;
    event.state = key.state;
    event.keyval = key.keysym;
    event.length = static_cast<gint>(std::strlen(text));
    event.string = text;
    event.keycode = key.keycode;
    event.timestamp = key.time;
    // A listener may leave the list while it runs (the bridge serves the
    // bus while it waits for the registry's answer): go over a copy.
    const std::vector<KeyListener> listeners = adapter.keyListeners;
    bool consumed = false;
    for (const KeyListener& listener : listeners)
        if (listener.function(&event, listener.data) != 0) consumed = true;
    return consumed;
}

void serve() {
    if (!adapter.active) return;
    // Bounded, should a source stay ready: the frame comes first.
    for (int i = 0; i < 64 && g_main_context_pending(nullptr); ++i) g_main_context_iteration(nullptr, FALSE);
}

int pollWithBridge(pollfd* fds, int count, int timeoutMilliseconds, bool& served) {
    served = false;
    if (!adapter.active) return -1;
    GMainContext* context = g_main_context_default();
    if (!g_main_context_acquire(context)) return -1;
    gint priority = 0;
    g_main_context_prepare(context, &priority);
    gint glibTimeout = -1;
    std::vector<GPollFD>& glibFds = adapter.glibFds;
    gint wanted = 0;
    while ((wanted = g_main_context_query(context, priority, &glibTimeout, glibFds.data(),
                                          static_cast<gint>(glibFds.size()))) > static_cast<gint>(glibFds.size()))
        glibFds.resize(static_cast<std::size_t>(wanted));

    std::vector<pollfd>& set = adapter.pollSet;
    set.assign(fds, fds + count);
    for (gint i = 0; i < wanted; ++i) set.push_back(pollfd{glibFds[i].fd, static_cast<short>(glibFds[i].events), 0});
    const int timeout = glibTimeout < 0 ? timeoutMilliseconds : std::min(timeoutMilliseconds, glibTimeout);
    if (poll(set.data(), set.size(), timeout) < 0)
        for (pollfd& entry : set) entry.revents = 0;  // interrupted: nothing is ready

    int ready = 0;
    for (int i = 0; i < count; ++i) {
        fds[i].revents = set[i].revents;
        if (fds[i].revents != 0) ++ready;
    }
    for (gint i = 0; i < wanted; ++i) glibFds[i].revents = static_cast<gushort>(set[count + i].revents);
    if (g_main_context_check(context, priority, glibFds.data(), wanted)) {
        g_main_context_dispatch(context);
        served = true;
    }
    g_main_context_release(context);
    return ready;
}

}  // namespace atkadapter

