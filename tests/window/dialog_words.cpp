// dialog_words.cpp — the words of the Linux dialogs as their widgets hold them.
//
// Opens the Save dialog, then a message box, through platform.h; while each is up, prints every
// button's label ("button _Annuler") and every label's text ("label _Nom :") of its widgets, one a
// line, and "reason …": the system's reason for a full disk as another thread of the program has it
// meanwhile; then answers it as Escape would. "reason …" again before and after the dialogs. Then
// a Save dialog answered as a quick hand does, a name typed and Return at once, while work of the
// chooser's own still holds it (as GIO's pending answers do under load): "typed 1 PATH", and
// "chooser whole" when the dialog left the chooser whole for that work ("torn down" else: its
// timers and answers would reach destroyed widgets). Last, "after LANGUAGE=… LC_MESSAGES=…": what
// the program's environment and locale are once the dialogs are gone. With --user-locale it first
// takes the whole locale from the environment, as a program that follows the user's language.
// Ours first: GLib defines TRUE and FALSE as macros, which platform.h declares.
#include "platform/platform.h"

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <gtk/gtk.h>

namespace {

void PrintWords(GtkWidget* widget, gpointer) {
    if (GTK_IS_BUTTON(widget) && gtk_button_get_label(GTK_BUTTON(widget)))
        std::printf("button %s\n", gtk_button_get_label(GTK_BUTTON(widget)));
    if (GTK_IS_LABEL(widget) && *gtk_label_get_label(GTK_LABEL(widget)))
        std::printf("label %s\n", gtk_label_get_label(GTK_LABEL(widget)));
    if (GTK_IS_CONTAINER(widget)) gtk_container_forall(GTK_CONTAINER(widget), PrintWords, nullptr);
}

void SayReason() { std::printf("reason %s\n", std::strerror(ENOSPC)); }

// Once the dialog is on the screen: its words, then the answer Escape gives.
gboolean ReadDialog(gpointer) {
    GtkWidget* dialog = nullptr;
    GList* toplevels = gtk_window_list_toplevels();
    for (GList* item = toplevels; item; item = item->next)
        if (GTK_IS_DIALOG(item->data) && gtk_widget_get_mapped(GTK_WIDGET(item->data))) dialog = GTK_WIDGET(item->data);
    g_list_free(toplevels);
    if (!dialog) return G_SOURCE_CONTINUE;
    std::printf("dialog %s\n", gtk_window_get_title(GTK_WINDOW(dialog)));
    PrintWords(dialog, nullptr);
    std::thread(SayReason).join();
    std::fflush(stdout);
    gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_DELETE_EVENT);
    return G_SOURCE_REMOVE;
}

GtkWidget* Find(GtkWidget* widget, GType type) {
    if (G_TYPE_CHECK_INSTANCE_TYPE(widget, type)) return widget;
    GtkWidget* found = nullptr;
    if (GTK_IS_CONTAINER(widget)) {
        GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
        for (GList* child = children; child && !found; child = child->next) found = Find(GTK_WIDGET(child->data), type);
        g_list_free(children);
    }
    return found;
}

GtkWidget* held = nullptr;  // the chooser's widget, as its pending work holds it
bool heldDestroyed = false;

// Once the Save dialog is on the screen: a name typed, and Return at once.
gboolean TypeAndSave(gpointer) {
    GtkWidget* dialog = nullptr;
    GList* toplevels = gtk_window_list_toplevels();
    for (GList* item = toplevels; item; item = item->next)
        if (GTK_IS_FILE_CHOOSER_DIALOG(item->data) && gtk_widget_get_mapped(GTK_WIDGET(item->data)))
            dialog = GTK_WIDGET(item->data);
    g_list_free(toplevels);
    if (!dialog) return G_SOURCE_CONTINUE;
    held = GTK_WIDGET(g_object_ref(Find(dialog, GTK_TYPE_FILE_CHOOSER_WIDGET)));
    g_signal_connect(held, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer) { heldDestroyed = true; }), nullptr);
    GtkWidget* entry = Find(held, GTK_TYPE_ENTRY);  // the name's
    gtk_entry_set_text(GTK_ENTRY(entry), "photo");
    gtk_widget_activate(entry);  // Return
    return G_SOURCE_REMOVE;
}

// A Save dialog for a bitmap that shows "Ecran" first, answered by `answer` once it is up: its
// result, the path chosen in `path`.
int AskSave(char (&path)[1024], GSourceFunc answer) {
    std::strcpy(path, "Ecran");
    platform::OPENFILENAMEA save = {};
    save.lStructSize = sizeof save;
    save.lpstrFilter = "Bitmap\0*.bmp\0";
    save.lpstrFile = path;
    save.nMaxFile = sizeof path;
    save.lpstrTitle = "Enregistrer";
    g_timeout_add(20, answer, nullptr);
    return platform::GetSaveFileNameA(&save);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--user-locale") == 0) std::setlocale(LC_ALL, "");
    SayReason();
    char path[1024];
    std::printf("save %d\n", AskSave(path, ReadDialog));
    g_timeout_add(20, ReadDialog, nullptr);
    std::printf("box %d\n", platform::MessageBoxA(nullptr, "Bonjour", "Raridize - Touches", platform::MB_OK));
    SayReason();
    const int typed = AskSave(path, TypeAndSave);
    std::printf("typed %d %s\n", typed, typed ? path : "-");
    std::printf("chooser %s\n", heldDestroyed ? "torn down" : "whole");
    if (held) g_object_unref(held);
    const char* language = std::getenv("LANGUAGE");
    std::printf("after LANGUAGE=%s LC_MESSAGES=%s\n", language ? language : "(unset)",
                std::setlocale(LC_MESSAGES, nullptr));
    return 0;
}
