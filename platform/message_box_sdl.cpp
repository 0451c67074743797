// message_box_sdl.cpp — MessageBoxA of the SDL window system: SDL's own message box.
//
// For: window_sdl.cpp's windows. Depends on: SDL2 (message box, threads), XCB (to give the box
// the keyboard on an X server without a window manager). Does not: dispatch while the box is up
// (SDL runs the box's loop; what arrives meanwhile waits in the queue).
#include <cstdlib>

#include <SDL_syswm.h>
#include <xcb/xcb.h>

#include "platform/platform.h"
#include "platform/window_sdl.h"

namespace platform {

namespace {

// Without a window manager nobody gives SDL's box the keyboard, and the keys would go on to the
// full-screen window under it. A helper thread on a connection of its own (XCB's: its errors,
// for a window gone meanwhile, stay its own) waits for the box, the one dialog of our window,
// and gives it the keyboard. With a window manager, which owns WM_S0, it leaves that to it.
struct BoxWatch {
    xcb_window_t owner;
    SDL_atomic_t done;
};

bool Managed(xcb_connection_t* connection) {
    xcb_intern_atom_reply_t* atom =
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, 5, "WM_S0"), nullptr);
    if (!atom) return false;
    xcb_get_selection_owner_reply_t* owner =
        xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, atom->atom), nullptr);
    bool managed = owner && owner->owner != XCB_NONE;
    std::free(owner);
    std::free(atom);
    return managed;
}

xcb_window_t FindDialog(xcb_connection_t* connection, xcb_window_t root, xcb_window_t owner) {
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(connection, xcb_query_tree(connection, root), nullptr);
    if (!tree) return XCB_NONE;
    xcb_window_t found = XCB_NONE;
    xcb_window_t* children = xcb_query_tree_children(tree);
    for (int i = 0; i < xcb_query_tree_children_length(tree) && found == XCB_NONE; ++i) {
        xcb_get_property_reply_t* property = xcb_get_property_reply(
            connection,
            xcb_get_property(connection, 0, children[i], XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 0, 1),
            nullptr);
        bool dialog = property && xcb_get_property_value_length(property) == 4 &&
                      *static_cast<xcb_window_t*>(xcb_get_property_value(property)) == owner;
        std::free(property);
        if (!dialog) continue;
        xcb_get_window_attributes_reply_t* attributes = xcb_get_window_attributes_reply(
            connection, xcb_get_window_attributes(connection, children[i]), nullptr);
        if (attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE) found = children[i];
        std::free(attributes);
    }
    std::free(tree);
    return found;
}

int WatchForBox(void* data) {
    BoxWatch* watch = static_cast<BoxWatch*>(data);
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (!xcb_connection_has_error(connection) && !Managed(connection)) {
        xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
        while (!SDL_AtomicGet(&watch->done)) {
            xcb_window_t box = FindDialog(connection, root, watch->owner);
            if (box != XCB_NONE) {
                xcb_set_input_focus(connection, XCB_INPUT_FOCUS_PARENT, box, XCB_CURRENT_TIME);
                std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
                break;
            }
            SDL_Delay(10);
        }
    }
    xcb_disconnect(connection);
    return 0;
}

}  // namespace

int MessageBoxA(HWND owner, const char* text, const char* caption, UINT) {
    HWND live = sdl::LiveWindow(owner);
    HWND parent = live ? live : sdl::TopWindow();  // a box with no owner still goes above our windows
    char* utf8Text = sdl::Utf8FromAnsi(text ? text : "");
    char* utf8Caption = sdl::Utf8FromAnsi(caption ? caption : "Erreur");
    SDL_MessageBoxButtonData button = {
        SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT | SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, IDOK, "OK"};
    SDL_MessageBoxData box = {SDL_MESSAGEBOX_INFORMATION, parent ? parent->sdl : nullptr,
                              utf8Caption ? utf8Caption : "", utf8Text ? utf8Text : "", 1, &button, nullptr};
    BoxWatch watch = {};
    SDL_Thread* watcher = nullptr;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (parent && SDL_GetWindowWMInfo(parent->sdl, &info) && info.subsystem == SDL_SYSWM_X11) {
        watch.owner = static_cast<xcb_window_t>(info.info.x11.window);
        watcher = SDL_CreateThread(WatchForBox, "box focus", &watch);
    }
    sdl::BeginModal(live);
    int pressed = 0;
    int result = SDL_ShowMessageBox(&box, &pressed);
    SDL_AtomicSet(&watch.done, 1);
    SDL_WaitThread(watcher, nullptr);
    sdl::EndModal(live);
    SDL_free(utf8Text);
    SDL_free(utf8Caption);
    return result == 0 ? IDOK : 0;  // closed by its button, a key or the window manager: OK
}

}  // namespace platform
