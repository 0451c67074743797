// dialogs_web.cpp — MessageBoxA and GetSaveFileNameA as modal dialogs of the page, and
// SHGetFolderPathA, which has no folder to give.
//
// For: the browser build's start-up box and Save dialog. Depends on: window_web.cpp (modality,
// waiting while messages are dispatched), the page's script (platform/web/page.js:
// Module.raridizeBox and Module.raridizeSave build the dialogs over the canvas and set the
// answer in the program's memory from the page's thread).
//
// The box shows the caption as its title, the text with its line breaks, and one button OK,
// which has the keyboard: Return (or Escape) closes it as OK does. The Save dialog has the
// title, a name field holding the initial name (selected, so that typing replaces it), the first
// filter's description, and the buttons Enregistrer and Annuler; Return saves, Escape cancels. The
// chosen name is taken in the initial folder (or the folder of an initial name that holds one);
// what the program writes there the page hands to the browser as a download. Texts go to the
// page as UTF-8, and the name comes back as the file system's bytes.
//
// Does not: show other buttons or icons than MB_OK's; browse folders (a download goes where
// the browser puts downloads); offer more than the first filter; append lpstrDefExt, fill
// nFileOffset or nFileExtension, or ask before replacing (nothing is replaced: each download is
// a new file of the browser's).
#include <cstdlib>
#include <cstring>

#include <emscripten/em_asm.h>

#include "platform/web/window_web.h"

namespace platform {

namespace {

// A Windows-1252 text (none: an empty one) as UTF-8, in memory the caller frees; null when memory
// is short.
char* Utf8(const char* text) { return core::Utf8Copy(text ? text : "", std::malloc); }

}  // namespace

int MessageBoxA(HWND owner, const char* text, const char* caption, UINT) {
    char* shownText = Utf8(text);
    char* shownCaption = Utf8(caption ? caption : "Erreur");
    if (!shownText || !shownCaption) {
        std::free(shownText);
        std::free(shownCaption);
        return 0;
    }
    std::atomic<int> answer{0};
    web::BeginModal(owner);
    MAIN_THREAD_EM_ASM({ Module.raridizeBox(UTF8ToString($0), UTF8ToString($1), $2); }, shownCaption, shownText,
                       &answer);
    std::free(shownText);
    std::free(shownCaption);
    web::WaitForPage(&answer);
    web::EndModal(owner);
    return IDOK;
}

BOOL GetSaveFileNameA(OPENFILENAMEA* dialog) {
    if (!dialog || !dialog->lpstrFile || dialog->nMaxFile == 0) return FALSE;
    // An initial name that holds a folder opens there, as on Windows; else the initial folder,
    // else the current one.
    char* initial = static_cast<char*>(std::calloc(dialog->nMaxFile + 1, 1));
    if (!initial) return FALSE;
    std::memcpy(initial, dialog->lpstrFile, strnlen(dialog->lpstrFile, dialog->nMaxFile));
    char* slash = std::strrchr(initial, '/');
    const char* folder = slash                                                 ? initial
                         : dialog->lpstrInitialDir && *dialog->lpstrInitialDir ? dialog->lpstrInitialDir
                                                                               : "";
    const char* shownName = slash ? slash + 1 : initial;
    std::size_t folderLength = slash ? std::size_t(slash - initial) + 1 : std::strlen(folder);

    char* title = Utf8(dialog->lpstrTitle ? dialog->lpstrTitle : "Enregistrer sous");
    char* name = Utf8(shownName);
    const char* description = dialog->lpstrFilter ? dialog->lpstrFilter : "";
    char* filter = Utf8(description);
    char* pattern = Utf8(*description ? description + std::strlen(description) + 1 : "");
    const std::size_t nameRoom = dialog->nMaxFile;
    char* chosen = static_cast<char*>(std::calloc(nameRoom, 1));
    BOOL saved = FALSE;
    if (title && name && filter && pattern && chosen) {
        std::atomic<int> answer{0};  // 1 saved, 2 cancelled
        web::BeginModal(dialog->hwndOwner);
        MAIN_THREAD_EM_ASM(
            {
                Module.raridizeSave(UTF8ToString($0), UTF8ToString($1), UTF8ToString($2), UTF8ToString($3), $4, $5, $6);
            },
            title, name, filter, pattern, chosen, nameRoom, &answer);
        web::WaitForPage(&answer);
        web::EndModal(dialog->hwndOwner);
        // The folder and the name, with a separator between them where the folder has none; a
        // path that would not fit the caller's buffer is refused, as Windows refuses it.
        const bool separate = folderLength > 0 && folder[folderLength - 1] != '/';
        const std::size_t length = folderLength + (separate ? 1 : 0) + std::strlen(chosen);
        if (answer.load() == 1 && chosen[0] != '\0' && length < dialog->nMaxFile) {
            std::memmove(dialog->lpstrFile, folder, folderLength);
            if (separate) dialog->lpstrFile[folderLength] = '/';
            std::strcpy(dialog->lpstrFile + folderLength + (separate ? 1 : 0), chosen);
            dialog->nFilterIndex = dialog->lpstrFilter && *dialog->lpstrFilter ? 1 : 0;
            saved = TRUE;
        }
    }
    std::free(title);
    std::free(name);
    std::free(filter);
    std::free(pattern);
    std::free(chosen);
    std::free(initial);
    return saved;
}

// Downloads go where the browser puts them: the page has no folder of the user's to offer.
HRESULT SHGetFolderPathA(HWND, int, HANDLE, DWORD, char*) { return E_FAIL; }

}  // namespace platform
