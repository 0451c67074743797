// dialog_words.cpp — the words of the Linux dialogs as their widgets hold them.
//
// Opens the Save dialog, then a message box, through platform.h; while each is up, prints every
// button's label ("button _Annuler") and every label's text ("label _Nom :") of its widgets, one a
// line, and "reason …": the system's reason for a full disk as another thread of the program has it
// meanwhile; then answers it as Escape would. "reason …" again before and after the dialogs, and
// last, "after LANGUAGE=… LC_MESSAGES=…": what the program's environment and locale are once the
// dialogs are gone. With --user-locale it first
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

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--user-locale") == 0) std::setlocale(LC_ALL, "");
    SayReason();
    char path[1024] = "Ecran";
    platform::OPENFILENAMEA save = {};
    save.lStructSize = sizeof save;
    save.lpstrFilter = "Bitmap\0*.bmp\0";
    save.lpstrFile = path;
    save.nMaxFile = sizeof path;
    save.lpstrTitle = "Enregistrer";
    g_timeout_add(20, ReadDialog, nullptr);
    std::printf("save %d\n", platform::GetSaveFileNameA(&save));
    g_timeout_add(20, ReadDialog, nullptr);
    std::printf("box %d\n", platform::MessageBoxA(nullptr, "Bonjour", "Raridize - Touches", platform::MB_OK));
    SayReason();
    const char* language = std::getenv("LANGUAGE");
    std::printf("after LANGUAGE=%s LC_MESSAGES=%s\n", language ? language : "(unset)",
                std::setlocale(LC_MESSAGES, nullptr));
    return 0;
}
