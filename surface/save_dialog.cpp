// save_dialog.cpp — the Save dialog and the remembered folder.
//
// Runs inside the window procedure (through the capture) and pumps the display's messages, so it
// is re-entered like the pump itself; what it keeps (the remembered folder, saveNameRefusal) lives
// in the display records.
#include "surface/save_dialog.h"

#include <cstdio>
#include <cstring>

#include "display/display_state.h"
#include "platform/platform.h"

using namespace platform;

namespace {

const char textFilter[] = "Texte\0*.txt\0";  // with the literal's own 0, the list ends in two
const char bitmapFilter[] = "Bitmap\0*.bmp\0";

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// The text after the last full stop anywhere in the path, separators included; empty without one.
const char* Extension(const char* path) {
    const char* stop = std::strrchr(path, '.');
    return stop != nullptr ? stop + 1 : path + std::strlen(path);
}

bool SameLetters(const char* a, const char* b) {
    for (; *a != '\0' && *b != '\0'; ++a, ++b) {
        char x = (*a >= 'A' && *a <= 'Z') ? static_cast<char>(*a + ('a' - 'A')) : *a;
        if (x != *b) return false;
    }
    return *a == *b;
}

std::int32_t KindOf(const char* path) {
    const char* extension = Extension(path);
    if (SameLetters(extension, "txt")) return SAVE_TEXT;
    if (SameLetters(extension, "bmp")) return SAVE_BITMAP;
    return 0;
}

// Whether a file can be made in `folder` (a path ending in its separator, or empty for the
// current folder): the one sure answer on every system is to make one, and remove it. The probe's
// name is new each time and this process's own, so that a file left by another run is never taken
// for a folder that refuses files; a probe that cannot be removed (a folder that keeps all that is
// put in it) means a folder not to save in.
bool TakesFiles(const char* folder) {
    constexpr int PROBE_TRIES = 8;
    static unsigned probes = 0;
    char probe[DISPLAY_PATH_BYTES];
    for (int tries = 0; tries < PROBE_TRIES; ++tries) {
        const int length = std::snprintf(probe, sizeof probe, "%s~raridize-probe-%lu-%u.tmp", folder,
                                         static_cast<unsigned long>(GetCurrentProcessId()), probes++);
        if (length < 0 || static_cast<size_t>(length) >= sizeof probe) return false;
        HANDLE file = CreateFileA(probe, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            CloseHandle(file);
            return DeleteFileA(probe) != 0;
        }
        if (GetFileAttributesA(probe) == INVALID_FILE_ATTRIBUTES) return false;  // refused, not a name taken
    }
    return false;
}

// Where the dialog opens: the remembered folder, which starts as the program's own. An
// installed program's folder cannot be written: until a name is chosen, the dialog opens in
// the user's pictures folder then, else in the home folder (`userFolder`, MAX_PATH bytes).
const char* InitialFolder(char* userFolder) {
    if (std::strcmp(rememberedFolder, displayState.modulePath) != 0 || TakesFiles(rememberedFolder))
        return rememberedFolder;
    if (SHGetFolderPathA(nullptr, CSIDL_MYPICTURES, nullptr, SHGFP_TYPE_CURRENT, userFolder) == S_OK ||
        SHGetFolderPathA(nullptr, CSIDL_PROFILE, nullptr, SHGFP_TYPE_CURRENT, userFolder) == S_OK)
        return userFolder;
    return rememberedFolder;
}

void PumpUntilButtonsUp() {
    PumpDisplay(PUMP_POLL);
    while (inputState.leftButton != 0 || inputState.rightButton != 0) PumpDisplay(PUMP_WAIT);
}

// The dialog's record for a name of `kind` in `path`, opening where InitialFolder says
// (`userFolder`, MAX_PATH bytes); false for an unknown kind.
bool FillRecord(OPENFILENAMEA* dialog, std::int32_t kind, char* path, char* userFolder) {
    if (kind != SAVE_TEXT && kind != SAVE_BITMAP) return false;
    *dialog = OPENFILENAMEA{};
    dialog->lStructSize = sizeof *dialog;
    dialog->hwndOwner = displayState.windowHandle;
    dialog->hInstance = displayState.instance;
    dialog->lpstrFilter = kind == SAVE_TEXT ? textFilter : bitmapFilter;
    dialog->lpstrFile = path;
    dialog->nMaxFile = DISPLAY_PATH_BYTES;
    dialog->lpstrInitialDir = InitialFolder(userFolder);
    dialog->lpstrTitle = "Enregistrer";
    dialog->Flags = OFN_HIDEREADONLY | OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST;
    return true;
}

// The folder of the chosen name becomes the remembered folder, unless it would not fit.
bool RememberFolder(const char* path) {
    char folder[DISPLAY_PATH_BYTES];
    std::memcpy(folder, path, DISPLAY_PATH_BYTES);
    if (StripToFolder(folder, DISPLAY_PATH_BYTES) == 0) return false;
    std::memcpy(rememberedFolder, folder, DISPLAY_PATH_BYTES);
    return true;
}

// A chosen name of no kind or of the other kind, under the kind's own filter, takes the kind's
// extension in place of its own (what follows its last full stop after its last separator).
std::int32_t GiveExtension(std::int32_t kind, char* path, DWORD filterIndex) {
    if (filterIndex != 1) {
        saveNameRefusal = kind == SAVE_TEXT ? "not a .txt name" : "not a .bmp name";
        return 0;
    }
    const size_t length = std::strlen(path);
    if (length == 0) return -1;

    size_t start = length;
    for (size_t i = length; i-- > 0 && !IsSeparator(path[i]);) {
        if (path[i] == '.') {
            start = i;
            break;
        }
    }
    const char* extension = kind == SAVE_TEXT ? ".txt" : ".bmp";
    if (start + std::strlen(extension) + 1 > DISPLAY_PATH_BYTES) {
        saveNameRefusal = "too long with its extension";
        return 0;
    }
    std::strcpy(path + start, extension);
    return -1;
}

}  // namespace

const char*& saveNameRefusal = displayRecords.saveNameRefusal;

std::int32_t AskSaveFileName(std::int32_t kind, char* path) {
    saveNameRefusal = nullptr;
    OPENFILENAMEA dialog;
    char userFolder[MAX_PATH];
    if (!FillRecord(&dialog, kind, path, userFolder)) return 0;

    PumpDisplay(PUMP_POLL);
    if (GetSaveFileNameA(&dialog) == 0) {
        PumpUntilButtonsUp();
        return 0;
    }
    path[DISPLAY_PATH_BYTES - 1] = '\0';
    const bool folderFits = RememberFolder(path);
    PumpUntilButtonsUp();
    if (!folderFits) {
        saveNameRefusal = "its folder is too long";
        return 0;
    }
    return KindOf(path) == kind ? -1 : GiveExtension(kind, path, dialog.nFilterIndex);
}
