// wayland_offer: offers a text on a Wayland compositor's clipboard the way a password manager does,
// with the concealed mark ("x-kde-passwordManagerHint" = "secret") beside the text, through
// wlr-data-control (the program needs no window). Prints "ready" once the selection is set, serves
// every request until another program takes the clipboard, then exits.
//
//   wayland_offer TEXT
#include <wayland-client.h>
#include <wlr-data-control-unstable-v1-client-protocol.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

namespace
{

// Shared by every listener through the user-data pointer: the registry callback fills seat and
// manager, onSend reads text, and onCancelled sets cancelled to end the dispatch loop in main.
struct State {
    wl_seat* seat = nullptr;
    zwlr_data_control_manager_v1* manager = nullptr;
    std::string text;
    bool cancelled = false;
};

void onGlobal(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t /*version*/)
{
    auto* state = static_cast<State*>(data);
    // Only the first advertised seat is bound; for the data-control manager a later announcement
    // would replace the earlier pointer. Both are bound at version 1.
    if (std::strcmp(interface, wl_seat_interface.name) == 0 && !state->seat) {
        state->seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    } else if (std::strcmp(interface, zwlr_data_control_manager_v1_interface.name) == 0) {
        state->manager = static_cast<zwlr_data_control_manager_v1*>(
            wl_registry_bind(registry, name, &zwlr_data_control_manager_v1_interface, 1));
    }
}

// Globals that go away are ignored; the objects already bound stay in use.
void onGlobalRemove(void* /*data*/, wl_registry* /*registry*/, uint32_t /*name*/)
{
}

// Loops because a write may take fewer bytes than asked; on an error or a zero-byte write it stops
// silently, so the reader gets a shortened value.
void writeAll(int fd, const std::string& bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t count = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (count <= 0) {
            return;
        }
        done += std::size_t(count);
    }
}

void onSend(void* data, zwlr_data_control_source_v1* /*source*/, const char* mimeType, int fd)
{
    const auto* state = static_cast<State*>(data);
    // The reply is chosen by MIME type: the hint type gets "secret", and each of the three text
    // types gets the text. Closing the descriptor tells the reader the data has ended.
    writeAll(fd, std::strcmp(mimeType, "x-kde-passwordManagerHint") == 0 ? std::string("secret") : state->text);
    ::close(fd);
}

// Sent when another source takes the selection; the flag stops the loop in main.
void onCancelled(void* data, zwlr_data_control_source_v1* /*source*/)
{
    static_cast<State*>(data)->cancelled = true;
}

} // namespace

int main(int argc, char** argv)
{
    // Exit code 2 means wrong usage, and 1 means there is no display or a required global is
    // missing.
    if (argc != 2) {
        std::fputs("usage: wayland_offer TEXT\n", stderr);
        return 2;
    }
    State state;
    state.text = argv[1];
    wl_display* display = wl_display_connect(nullptr);
    if (!display) {
        std::fputs("no Wayland display\n", stderr);
        return 1;
    }
    static const wl_registry_listener registryListener = {onGlobal, onGlobalRemove};
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registryListener, &state);
    // Waits until the registry has announced its globals, so seat and manager are set if the
    // compositor has them.
    wl_display_roundtrip(display);
    if (!state.seat || !state.manager) {
        std::fputs("the compositor offers no seat or no wlr-data-control\n", stderr);
        return 1;
    }
    zwlr_data_control_device_v1* device = zwlr_data_control_manager_v1_get_data_device(state.manager, state.seat);
    zwlr_data_control_source_v1* source = zwlr_data_control_manager_v1_create_data_source(state.manager);
    static const zwlr_data_control_source_v1_listener sourceListener = {onSend, onCancelled};
    zwlr_data_control_source_v1_add_listener(source, &sourceListener, &state);
    // All four types are offered before set_selection, so readers see the full list from the
    // moment the selection appears.
    for (const char* type : {"text/plain;charset=utf-8", "text/plain", "UTF8_STRING", "x-kde-passwordManagerHint"}) {
        zwlr_data_control_source_v1_offer(source, type);
    }
    zwlr_data_control_device_v1_set_selection(device, source);
    // Makes sure the compositor has handled set_selection before "ready" is printed, so a test
    // reading stdout can rely on the clipboard being set.
    wl_display_roundtrip(display);
    std::puts("ready");
    std::fflush(stdout);
    // Each dispatch blocks for events and runs onSend per request; the loop ends on cancellation
    // or when the connection fails (-1).
    while (!state.cancelled && wl_display_dispatch(display) != -1) { }
    zwlr_data_control_source_v1_destroy(source);
    zwlr_data_control_device_v1_destroy(device);
    wl_display_disconnect(display);
    return 0;
}
