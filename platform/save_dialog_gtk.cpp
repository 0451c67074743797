// save_dialog_gtk.cpp — GetSaveFileNameA on GTK 3's file chooser, for the SDL window system.
//
// For: the Linux viewer's Save dialog. Depends on: GTK 3 (GtkFileChooserNative: the desktop's
// portal where GTK uses one, GTK's own dialog otherwise), window_sdl.cpp for the owner window and
// for SDL's events while the dialog is up. GTK starts the first time a dialog is asked for.
//
// The dialog opens in the initial folder (or the folder of an initial name that holds one) with
// the initial name, offers the first filter of lpstrFilter (matched without regard to case, as
// Windows matches), and is modal: the owner takes no input while it is up, and gets the keyboard
// back afterwards. Paths go in and come back as the file system's bytes.
//
// Does not: offer more than the first filter, append lpstrDefExt, fill nFileOffset or
// nFileExtension, or check OFN_FILEMUSTEXIST (a Save dialog ignores it on Windows too).
// Ours first: GLib and X11 define TRUE, FALSE and friends as macros, which platform.h declares.
#include "platform/platform.h"
#include "platform/window_sdl.h"

#include <clocale>
#include <cstring>

#include <SDL_syswm.h>
#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

namespace platform {

namespace {

bool StartGtk() {
    static int state = 0;  // 0: not tried, 1: running, −1: failed
    if (state == 0) {
        // GTK on the display server that SDL uses, so that the dialog can be tied to our window.
        const char* driver = SDL_GetCurrentVideoDriver();
        if (driver && std::strcmp(driver, "x11") == 0) gdk_set_allowed_backends("x11");
        if (driver && std::strcmp(driver, "wayland") == 0) gdk_set_allowed_backends("wayland");
        // Without a session bus the chooser's settings cannot be stored: dconf would fail and warn
        // dozens of times a second while the dialog is up. They live in memory then.
        gchar* bus = g_build_filename(g_get_user_runtime_dir(), "bus", nullptr);
        if (!g_getenv("DBUS_SESSION_BUS_ADDRESS") && !g_file_test(bus, G_FILE_TEST_EXISTS))
            g_setenv("GSETTINGS_BACKEND", "memory", FALSE);
        g_free(bus);
        // GTK would set the whole locale from the environment; the program writes its numbers in
        // the C locale's form, so only the dialog's own words follow the user's language.
        gtk_disable_setlocale();
        setlocale(LC_MESSAGES, "");
        state = gtk_init_check(nullptr, nullptr) ? 1 : -1;
    }
    return state == 1;
}

// "*.bmp" becomes "*.[bB][mM][pP]": Windows filters match without regard to case, GTK's globs do not.
void AddPatterns(GtkFileFilter* filter, const char* patterns) {
    gchar** list = g_strsplit(patterns, ";", -1);
    for (gchar** pattern = list; *pattern; ++pattern) {
        GString* glob = g_string_new(nullptr);
        for (const char* c = g_strstrip(*pattern); *c; ++c) {
            if (g_ascii_isalpha(*c))
                g_string_append_printf(glob, "[%c%c]", g_ascii_tolower(*c), g_ascii_toupper(*c));
            else
                g_string_append_c(glob, *c);
        }
        if (glob->len) gtk_file_filter_add_pattern(filter, glob->str);
        g_string_free(glob, TRUE);
    }
    g_strfreev(list);
}

// The name that the dialog shows, in UTF-8: a file-system name as it is, or else the program's
// own Windows-1252 text.
gchar* ShownName(const char* name) {
    gchar* utf8 = g_filename_to_utf8(name, -1, nullptr, nullptr, nullptr);
    if (utf8) return utf8;
    char* converted = sdl::Utf8FromAnsi(name);
    utf8 = g_strdup(converted ? converted : "");
    SDL_free(converted);
    return utf8;
}

// GTK's own dialog (when no portal shows it) is a window of this process, made with the chooser
// and not yet shown: make it a dialog of the owner, kept above it and centred, so that it shows
// over a full-screen window, with a window manager or without.
// `*parent` receives GDK's wrapper of the owner's window, to be released after the dialog.
GtkWindow* PrepareDialog(HWND owner, GdkWindow** parent) {
    *parent = nullptr;
    GtkWindow* dialog = nullptr;
    GList* toplevels = gtk_window_list_toplevels();
    for (GList* item = toplevels; item; item = item->next)
        if (GTK_IS_FILE_CHOOSER(item->data) && !gtk_widget_get_visible(GTK_WIDGET(item->data)))
            dialog = GTK_WINDOW(item->data);
    g_list_free(toplevels);
    if (!dialog) return nullptr;
    gtk_window_set_keep_above(dialog, TRUE);
    gtk_window_set_position(dialog, GTK_WIN_POS_CENTER);
    gtk_widget_realize(GTK_WIDGET(dialog));
    GdkDisplay* display = gdk_display_get_default();
#ifdef GDK_WINDOWING_X11
    SDL_Window* ownerWindow = sdl::SdlWindowOf(owner);
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (GDK_IS_X11_DISPLAY(display) && ownerWindow && SDL_GetWindowWMInfo(ownerWindow, &info) &&
        info.subsystem == SDL_SYSWM_X11) {
        *parent = gdk_x11_window_foreign_new_for_display(display, info.info.x11.window);
        if (*parent) gdk_window_set_transient_for(gtk_widget_get_window(GTK_WIDGET(dialog)), *parent);
    }
#else
    (void)owner;
#endif
    return dialog;
}

// Shown, the chooser takes its natural size, which can be wider than a small screen (it is on
// 1024 × 768): then it shrinks to three quarters of the screen, in the middle.
void FitOnScreen(GtkWindow* dialog) {
    GdkDisplay* display = gdk_display_get_default();
    GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
    if (!monitor) monitor = gdk_display_get_monitor(display, 0);
    if (!monitor) return;
    GdkRectangle area;
    gdk_monitor_get_workarea(monitor, &area);
    gint width = 0, height = 0;
    gtk_window_get_size(dialog, &width, &height);
    if (width <= area.width && height <= area.height) return;
    width = SDL_min(width, area.width * 3 / 4);
    height = SDL_min(height, area.height * 3 / 4);
    gtk_window_resize(dialog, width, height);
    gtk_window_move(dialog, area.x + (area.width - width) / 2, area.y + (area.height - height) / 2);
}

// Shown, the dialog takes the keyboard: without a window manager nobody else would give it. On
// X11 with the server's time of now: GTK would use the time of the last input it saw, from an
// earlier dialog, which the server ignores once our window has taken the keyboard back since.
void TakeKeyboard(GtkWindow* dialog) {
    guint32 now = GDK_CURRENT_TIME;
#ifdef GDK_WINDOWING_X11
    GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(dialog));
    if (window && GDK_IS_X11_WINDOW(window)) now = gdk_x11_get_server_time(window);
#endif
    gtk_window_present_with_time(dialog, now);
}

struct DialogRun {
    bool done;
    gint response;
};

void OnResponse(GtkNativeDialog*, gint response, gpointer data) {
    DialogRun* run = static_cast<DialogRun*>(data);
    run->done = true;
    run->response = response;
}

// While GTK runs the dialog, SDL's events keep flowing into the key state (and the owner's
// lost input), and a window uncovered by the dialog is painted again.
gboolean DrainSdl(gpointer) {
    sdl::DrainEvents();
    return G_SOURCE_CONTINUE;
}

}  // namespace

BOOL GetSaveFileNameA(OPENFILENAMEA* dialog) {
    if (!dialog || !dialog->lpstrFile || dialog->nMaxFile == 0 || !StartGtk()) return FALSE;

    char* title = sdl::Utf8FromAnsi(dialog->lpstrTitle);
    GtkFileChooserNative* native =
        gtk_file_chooser_native_new(title, nullptr, GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr);
    SDL_free(title);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(native);
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, (dialog->Flags & OFN_OVERWRITEPROMPT) != 0);

    // An initial name that holds a folder opens there, as on Windows; else the initial folder.
    gchar* initial = g_strndup(dialog->lpstrFile, dialog->nMaxFile);
    const char* slash = std::strrchr(initial, '/');
    gchar* folder = slash ? g_strndup(initial, static_cast<gsize>(slash - initial + 1))
                          : g_strdup(dialog->lpstrInitialDir);
    if (folder && *folder) gtk_file_chooser_set_current_folder(chooser, folder);
    gchar* shown = ShownName(slash ? slash + 1 : initial);
    gtk_file_chooser_set_current_name(chooser, shown);
    g_free(shown);
    g_free(folder);
    g_free(initial);

    GtkFileFilter* filter = nullptr;
    if (dialog->lpstrFilter && *dialog->lpstrFilter) {
        const char* description = dialog->lpstrFilter;
        filter = gtk_file_filter_new();
        char* name = sdl::Utf8FromAnsi(description);
        gtk_file_filter_set_name(filter, name);
        SDL_free(name);
        AddPatterns(filter, description + std::strlen(description) + 1);
        gtk_file_chooser_add_filter(chooser, filter);
    }

    DialogRun run = {false, GTK_RESPONSE_NONE};
    g_signal_connect(native, "response", G_CALLBACK(OnResponse), &run);
    sdl::BeginModal(dialog->hwndOwner);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(native), TRUE);
    GdkWindow* parent;
    GtkWindow* gtkDialog = PrepareDialog(dialog->hwndOwner, &parent);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(native));
    if (gtkDialog) {
        FitOnScreen(gtkDialog);
        TakeKeyboard(gtkDialog);
    }
    guint drain = g_timeout_add(15, DrainSdl, nullptr);
    while (!run.done) g_main_context_iteration(nullptr, TRUE);
    g_source_remove(drain);

    BOOL chosen = FALSE;
    if (run.response == GTK_RESPONSE_ACCEPT) {
        gchar* path = gtk_file_chooser_get_filename(chooser);
        // A path that would not fit the caller's buffer is refused, as Windows refuses it.
        if (path && std::strlen(path) < dialog->nMaxFile) {
            std::memcpy(dialog->lpstrFile, path, std::strlen(path) + 1);
            dialog->nFilterIndex = filter ? 1 : 0;
            chosen = TRUE;
        }
        g_free(path);
    }
    gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(native));
    g_object_unref(native);
    if (parent) g_object_unref(parent);
    // The dialog leaves the screen before the program draws again.
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    gdk_display_flush(gdk_display_get_default());
    sdl::EndModal(dialog->hwndOwner);
    return chosen;
}

}  // namespace platform
