// dialogs_gtk.cpp — GetSaveFileNameA on GTK 3's file chooser and MessageBoxA on GTK 3's
// message dialog, for the SDL window system; SHGetFolderPathA, where the dialog may open, on GLib.
//
// For: the Linux viewer's Save dialog and start-up box. Depends on: GTK 3 (GtkFileChooserNative:
// the desktop's portal where GTK uses one, GTK's own dialog otherwise; GtkMessageDialog),
// window_sdl.cpp for the owner window and for SDL's events while a dialog is up. GTK starts the
// first time a dialog is asked for.
//
// Both are windows of this process, as desktop tools expect them: their title as WM_NAME and
// _NET_WM_NAME, the program's name as WM_CLASS, kept above our windows and given the keyboard
// (without a window manager nobody else would give it); they go with the process, whatever ends
// it. While one is up, messages of the thread keep being dispatched, as the modal loops of
// Windows dispatch them: a window that the dialog disables takes no input, one that it does not
// (the box's, when it names no owner) keeps its pointer.
//
// The Save dialog opens in the initial folder (or the folder of an initial name that holds one)
// with the initial name, offers the first filter of lpstrFilter (matched without regard to case,
// as Windows matches), and is modal: the owner takes no input while it is up, and gets the
// keyboard back afterwards. Paths go in and come back as the file system's bytes. The box has
// the one button OK, which has the keyboard: Return, Escape or the window manager's Close close
// it as OK does.
//
// Both speak French whatever the user's language, as the program does: the chooser's buttons are
// "_Enregistrer" and "_Annuler", the box's "OK", and GTK's other words come from its French
// catalogue, on GTK's thread alone (see BindFrenchCatalogue).
//
// Does not: offer more than the first filter, append lpstrDefExt, fill nFileOffset or
// nFileExtension, or check OFN_FILEMUSTEXIST (a Save dialog ignores it on Windows too); show
// other buttons or icons than MB_OK's.

// Ours first: GLib and X11 define TRUE, FALSE and friends as macros, which platform.h declares.
#include "platform/platform.h"
#include "platform/sdl/window_sdl.h"

#include <locale.h>
#include <unistd.h>
#include <clocale>
#include <cstring>

#include <glib/gstdio.h>
#include <libintl.h>

#include <SDL_syswm.h>
#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

namespace platform {

namespace {

// The dialogs speak French whatever the user's language, as the program does, and only they: the
// process's language (its locale, LANGUAGE) is never changed, so that what the program writes on
// standard error, the system's reasons among it, keeps the user's language on every thread.
//
// gettext reads a domain's catalogue from FOLDER/NAME/LC_MESSAGES/DOMAIN.mo, the names being those
// of LANGUAGE or else the thread's LC_MESSAGES (none at all under "C"). So GTK's domain is bound,
// once, to a folder of our own in which each of those names leads to GTK's French catalogue, which
// is loaded there and then (gettext keeps it for the whole process) before the folder goes; and
// while GTK makes and runs a dialog, its thread alone has the LC_MESSAGES C.UTF-8 (every glibc has
// it). The program's own work in between, the messages dispatched, runs in the process's locale.
constexpr char GTK_DOMAIN[] = "gtk30";
constexpr char GTK_WORDS_LOCALE[] = "C.UTF-8";

// A name that gettext may look for, as a file name in our folder; "C" and "POSIX" stop its search.
bool CatalogueName(const char* name) {
    return *name && !std::strchr(name, '/') && std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0 &&
           std::strcmp(name, "C") != 0 && std::strcmp(name, "POSIX") != 0;
}

void BindFrenchCatalogue() {
    gchar* folder = g_dir_make_tmp("raridize-words-XXXXXX", nullptr);
    if (!folder) return;  // GTK keeps its own catalogues, in the user's language
    gchar* french = g_build_filename(bindtextdomain(GTK_DOMAIN, nullptr), "fr", nullptr);
    const char* language = g_getenv("LANGUAGE");
    gchar* names = g_strjoin(":", language ? language : "", GTK_WORDS_LOCALE, nullptr);
    gchar** list = g_strsplit(names, ":", -1);
    for (gchar** name = list; *name; ++name) {
        gchar* link = g_build_filename(folder, *name, nullptr);
        if (CatalogueName(*name)) symlink(french, link);
        g_free(link);
    }
    bindtextdomain(GTK_DOMAIN, folder);
    locale_t words = newlocale(LC_MESSAGES_MASK, GTK_WORDS_LOCALE, duplocale(LC_GLOBAL_LOCALE));
    if (words) {
        locale_t before = uselocale(words);
        dgettext(GTK_DOMAIN, "");  // its header: the catalogue is loaded
        uselocale(before);
        freelocale(words);
    }
    for (gchar** name = list; *name; ++name) {
        gchar* link = g_build_filename(folder, *name, nullptr);
        if (CatalogueName(*name)) g_unlink(link);
        g_free(link);
    }
    g_rmdir(folder);
    g_strfreev(list);
    g_free(names);
    g_free(french);
    g_free(folder);
}

// GTK's work on this thread in its French words, until EndFrench: the process's locale with
// GTK_WORDS_LOCALE as LC_MESSAGES, for this thread alone.
struct FrenchWords {
    locale_t words;   // null where it could not be made: then GTK speaks the user's language
    locale_t before;  // this thread's locale before
};

FrenchWords BeginFrench() {
    locale_t base = duplocale(LC_GLOBAL_LOCALE);
    locale_t words = base ? newlocale(LC_MESSAGES_MASK, GTK_WORDS_LOCALE, base) : nullptr;
    if (!words && base) freelocale(base);
    return {words, words ? uselocale(words) : nullptr};
}

void EndFrench(FrenchWords french) {
    if (!french.words) return;
    uselocale(french.before);
    freelocale(french.words);
}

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
        // the C locale's form, and its dialogs speak French (BeginFrench).
        gtk_disable_setlocale();
        // WM_CLASS: the program file's name, as SDL gives it to our windows (GTK's start would
        // set the class from the name, capitalised).
        gchar* program = g_file_read_link("/proc/self/exe", nullptr);
        gchar* name = program ? g_path_get_basename(program) : nullptr;
        if (name && !g_get_prgname()) g_set_prgname(name);
        state = gtk_init_check(nullptr, nullptr) ? 1 : -1;
        if (state == 1) BindFrenchCatalogue();
        sdl::WatchDisplayLoss();  // GTK's start put in a handler of its own, which ends without a word
        if (name) gdk_set_program_class(name);
        g_free(name);
        g_free(program);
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

// A dialog of the owner (or, with none, of our top window), kept above it and centred, so that
// it shows over a full-screen window, with a window manager or without. Returns GDK's wrapper of
// the owner's window, to be released after the dialog; null when there is none.
GdkWindow* PlaceAbove(GtkWindow* dialog, HWND owner) {
    gtk_window_set_keep_above(dialog, TRUE);
    gtk_window_set_position(dialog, GTK_WIN_POS_CENTER);
    gtk_widget_realize(GTK_WIDGET(dialog));
    GdkWindow* parent = nullptr;
#ifdef GDK_WINDOWING_X11
    GdkDisplay* display = gdk_display_get_default();
    SDL_Window* ownerWindow = sdl::SdlWindowOf(owner ? owner : sdl::TopWindow());
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (GDK_IS_X11_DISPLAY(display) && ownerWindow && SDL_GetWindowWMInfo(ownerWindow, &info) &&
        info.subsystem == SDL_SYSWM_X11) {
        parent = gdk_x11_window_foreign_new_for_display(display, info.info.x11.window);
        if (parent) gdk_window_set_transient_for(gtk_widget_get_window(GTK_WIDGET(dialog)), parent);
    }
#else
    (void)owner;
#endif
    return parent;
}

// GTK's own file chooser (when no portal shows it) is made with the native dialog and not yet
// shown; null when a portal shows it instead.
GtkWindow* ChooserWindow() {
    GtkWindow* dialog = nullptr;
    GList* toplevels = gtk_window_list_toplevels();
    for (GList* item = toplevels; item; item = item->next)
        if (GTK_IS_FILE_CHOOSER(item->data) && !gtk_widget_get_visible(GTK_WIDGET(item->data)))
            dialog = GTK_WINDOW(item->data);
    g_list_free(toplevels);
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

void OnBoxResponse(GtkDialog*, gint response, gpointer data) { OnResponse(nullptr, response, data); }

// The modal loop's own work beside GTK's: SDL's events into the key state (and a disabled
// window's lost input), what is uncovered painted again, and the thread's messages dispatched.
// The program's own work, in the process's locale.
gboolean DispatchMessages(gpointer) {
    locale_t gtkWords = uselocale(LC_GLOBAL_LOCALE);
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    uselocale(gtkWords);
    return G_SOURCE_CONTINUE;
}

// Runs GTK until the dialog has answered.
void RunUntilAnswered(const DialogRun& run) {
    guint dispatch = g_timeout_add(15, DispatchMessages, nullptr);
    while (!run.done) g_main_context_iteration(nullptr, TRUE);
    g_source_remove(dispatch);
}

// The dialog leaves the screen, and what it uncovered is shown again, before the program goes on.
// (Only once the server has done all that GTK asked can the owner take the keyboard back: else
// GTK's last word on the focus would come after ours.)
void Settle() {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    gdk_display_sync(gdk_display_get_default());
    sdl::DrainEvents();
}

// An initial name that holds a folder opens there, as on Windows; else the initial folder.
void OpenWhereAsked(GtkFileChooser* chooser, const OPENFILENAMEA* dialog) {
    gchar* initial = g_strndup(dialog->lpstrFile, dialog->nMaxFile);
    const char* slash = std::strrchr(initial, '/');
    gchar* folder =
        slash ? g_strndup(initial, static_cast<gsize>(slash - initial + 1)) : g_strdup(dialog->lpstrInitialDir);
    if (folder && *folder) gtk_file_chooser_set_current_folder(chooser, folder);
    gchar* shown = ShownName(slash ? slash + 1 : initial);
    gtk_file_chooser_set_current_name(chooser, shown);
    g_free(shown);
    g_free(folder);
    g_free(initial);
}

// The first filter of a Windows filter list ("description\0patterns\0…"); null without one.
GtkFileFilter* AddFirstFilter(GtkFileChooser* chooser, const char* filters) {
    if (!filters || !*filters) return nullptr;
    GtkFileFilter* filter = gtk_file_filter_new();
    char* name = sdl::Utf8FromAnsi(filters);
    gtk_file_filter_set_name(filter, name);
    SDL_free(name);
    AddPatterns(filter, filters + std::strlen(filters) + 1);
    gtk_file_chooser_add_filter(chooser, filter);
    return filter;
}

// The Save dialog's chooser, made at the first dialog and kept, hidden, for the whole run: GTK's
// chooser goes on working after it has answered (reading a folder, checking a name, on GIO's
// threads), and one torn down meanwhile is kept alive by that work, whose answers and timers then
// reach its destroyed widgets (GTK's criticals, seen under load). A dialog asked for while the
// chooser is up, one inside another, has a chooser of its own, torn down after it.
GtkFileChooserNative* keptChooser = nullptr;
bool keptChooserUp = false;

GtkFileChooserNative* NewChooser() {
    return gtk_file_chooser_native_new(nullptr, nullptr, GTK_FILE_CHOOSER_ACTION_SAVE, "_Enregistrer", "_Annuler");
}

// The chooser for the record, in French, not yet shown: the kept one, unless it is up.
GtkFileChooserNative* TakeChooser() {
    if (keptChooserUp) return NewChooser();
    if (!keptChooser) keptChooser = NewChooser();
    keptChooserUp = true;
    return keptChooser;
}

void GiveChooserBack(GtkFileChooserNative* native) {
    gtk_native_dialog_hide(GTK_NATIVE_DIALOG(native));
    if (native == keptChooser) {
        keptChooserUp = false;
        return;
    }
    gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(native));
    g_object_unref(native);
}

// The chooser set as the record asks: its title, the overwrite question, where it opens with which
// name, and the record's first filter in place of the last dialog's.
void Prepare(GtkFileChooserNative* native, const OPENFILENAMEA* dialog, bool* filtered) {
    char* title = sdl::Utf8FromAnsi(dialog->lpstrTitle);
    gtk_native_dialog_set_title(GTK_NATIVE_DIALOG(native), title ? title : "");
    SDL_free(title);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(native);
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, (dialog->Flags & OFN_OVERWRITEPROMPT) != 0);
    OpenWhereAsked(chooser, dialog);
    GSList* filters = gtk_file_chooser_list_filters(chooser);
    for (GSList* filter = filters; filter; filter = filter->next)
        gtk_file_chooser_remove_filter(chooser, GTK_FILE_FILTER(filter->data));
    g_slist_free(filters);
    *filtered = AddFirstFilter(chooser, dialog->lpstrFilter) != nullptr;
}

// Shows the chooser over its owner, with the keyboard, and runs it until it has answered. Its
// answer; in `*parent` GDK's wrapper of the owner's window, to be released after the chooser.
gint RunChooser(GtkFileChooserNative* native, HWND owner, GdkWindow** parent) {
    DialogRun run = {false, GTK_RESPONSE_NONE};
    const gulong answered = g_signal_connect(native, "response", G_CALLBACK(OnResponse), &run);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(native), TRUE);
    GtkWindow* gtkDialog = ChooserWindow();
    *parent = gtkDialog ? PlaceAbove(gtkDialog, owner) : nullptr;
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(native));
    if (gtkDialog) {
        FitOnScreen(gtkDialog);
        TakeKeyboard(gtkDialog);
    }
    RunUntilAnswered(run);
    g_signal_handler_disconnect(native, answered);
    return run.response;
}

// The chosen path into the record; a path that would not fit the caller's buffer is refused, as
// Windows refuses it.
BOOL TakeChosenPath(GtkFileChooser* chooser, bool filtered, OPENFILENAMEA* dialog) {
    gchar* path = gtk_file_chooser_get_filename(chooser);
    const BOOL chosen = path && std::strlen(path) < dialog->nMaxFile;
    if (chosen) {
        std::memcpy(dialog->lpstrFile, path, std::strlen(path) + 1);
        dialog->nFilterIndex = filtered ? 1 : 0;
    }
    g_free(path);
    return chosen;
}

// The Save dialog itself, in French.
BOOL SaveDialog(OPENFILENAMEA* dialog) {
    if (!StartGtk()) return FALSE;
    bool filtered = false;
    GtkFileChooserNative* native = TakeChooser();
    Prepare(native, dialog, &filtered);
    sdl::BeginModal(dialog->hwndOwner);
    GdkWindow* parent = nullptr;
    const gint response = RunChooser(native, dialog->hwndOwner, &parent);
    const BOOL chosen = response == GTK_RESPONSE_ACCEPT && TakeChosenPath(GTK_FILE_CHOOSER(native), filtered, dialog);
    GiveChooserBack(native);
    if (parent) g_object_unref(parent);
    Settle();
    sdl::EndModal(dialog->hwndOwner);
    return chosen;
}

// The message box itself: the one button OK (French too), which has the keyboard.
int Box(HWND owner, const char* text, const char* caption) {
    if (!StartGtk()) return 0;
    char* utf8Text = sdl::Utf8FromAnsi(text ? text : "");
    char* utf8Caption = sdl::Utf8FromAnsi(caption ? caption : "Erreur");
    GtkWidget* box = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_OTHER, GTK_BUTTONS_NONE, "%s",
                                            utf8Text ? utf8Text : "");
    // Ours until we destroy it: Escape and the window manager's Close destroy it first.
    g_object_ref(box);
    gtk_window_set_title(GTK_WINDOW(box), utf8Caption ? utf8Caption : "");
    SDL_free(utf8Text);
    SDL_free(utf8Caption);
    gtk_dialog_add_button(GTK_DIALOG(box), "OK", GTK_RESPONSE_OK);
    gtk_dialog_set_default_response(GTK_DIALOG(box), GTK_RESPONSE_OK);
    gtk_widget_grab_focus(gtk_dialog_get_widget_for_response(GTK_DIALOG(box), GTK_RESPONSE_OK));

    DialogRun run = {false, GTK_RESPONSE_NONE};
    g_signal_connect(box, "response", G_CALLBACK(OnBoxResponse), &run);
    HWND modalOwner = sdl::SdlWindowOf(owner) ? owner : nullptr;
    sdl::BeginModal(modalOwner);
    GdkWindow* parent = PlaceAbove(GTK_WINDOW(box), owner);
    gtk_widget_show_all(box);
    TakeKeyboard(GTK_WINDOW(box));
    RunUntilAnswered(run);
    gtk_widget_destroy(box);
    g_object_unref(box);
    if (parent) g_object_unref(parent);
    Settle();
    sdl::EndModal(modalOwner);
    return IDOK;  // closed by its button, a key or the window manager: OK
}

}  // namespace

BOOL GetSaveFileNameA(OPENFILENAMEA* dialog) {
    if (!dialog || !dialog->lpstrFile || dialog->nMaxFile == 0) return FALSE;
    FrenchWords french = BeginFrench();
    BOOL chosen = SaveDialog(dialog);
    EndFrench(french);
    return chosen;
}

int MessageBoxA(HWND owner, const char* text, const char* caption, UINT) {
    FrenchWords french = BeginFrench();
    const int answer = Box(owner, text, caption);
    EndFrench(french);
    return answer;
}

HRESULT SHGetFolderPathA(HWND, int folder, HANDLE, DWORD, char* path) {
    // GLib reads the XDG user directories (user-dirs.dirs) as the desktop writes them.
    const char* found = folder == CSIDL_MYPICTURES ? g_get_user_special_dir(G_USER_DIRECTORY_PICTURES)
                        : folder == CSIDL_PROFILE  ? g_get_home_dir()
                                                   : nullptr;
    if (!found || !g_file_test(found, G_FILE_TEST_IS_DIR) || std::strlen(found) >= MAX_PATH) return E_FAIL;
    std::strcpy(path, found);
    return S_OK;
}

}  // namespace platform
