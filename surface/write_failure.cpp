// write_failure.cpp — the message box of a file the user asked for that was not written.
//
// The reason comes as standard error gives it. The box is French: our own reasons are put in
// French from the table below; the system's are asked of it again in French by their error,
// where it has a French text, and stay as they are where it has none.
#include "surface/write_failure.h"

#include <cstdio>
#include <cstring>

#include "platform/files/whole_file.h"

using namespace platform;

namespace {

// Every reason of ours that a failed write gives (the whole files, the bitmap writer, the export
// job, the Save dialog's refusals), with its French, in Windows-1252 as the box takes it. A
// reason with a name after it (": the same file as NAME") is matched by its beginning.
struct Words {
    const char* english;
    const char* french;
};
const Words OURS[] = {
    {"a folder has that name", "un dossier porte ce nom"},
    {"not a regular file", "ce n'est pas un fichier ordinaire"},
    {"the file is read-only", "le fichier est en lecture seule"},
    {"the current folder no longer exists", "le dossier courant n'existe plus"},
    {"not a file name", "ce n'est pas un nom de fichier"},
    {"an empty name", "le nom est vide"},
    {"the name is too long", "le nom est trop long"},
    {"too many files open at once", "trop de fichiers ouverts \xE0 la fois"},
    {"no free temporary name beside it", "aucun nom temporaire libre \xE0 c\xF4t\xE9"},
    {"the same file as ", "le m\xEAme fichier que "},
    {"no memory for a row", "pas assez de m\xE9moire pour une ligne"},
    {"no memory for the colour table", "pas assez de m\xE9moire pour la table des couleurs"},
    {"no pixels", "aucun pixel"},
    {"a screen of 2 bytes per pixel has no bitmap form",
     "un \xE9"
     "cran de 2 octets par pixel n'a pas de forme bitmap"},
    {"an unknown pixel size", "une taille de pixel inconnue"},
    {"a side outside 1 to 8192 pixels", "un c\xF4t\xE9 hors de 1 \xE0 8192 pixels"},
    {"rows shorter than their pixels", "des lignes plus courtes que leurs pixels"},
    {"its folder is too long", "son dossier est trop long"},
    {"not a .txt name", "ce n'est pas un nom en .txt"},
    {"not a .bmp name", "ce n'est pas un nom en .bmp"},
    {"too long with its extension", "trop long avec son extension"},
};

// `reason` in French, into `french`: the system's own French text of `systemError`, ours from the
// table, or `reason` as it is where neither has one.
void InFrench(const char* reason, DWORD systemError, char* french, std::size_t size) {
    if (systemError != 0 &&
        SystemErrorText(systemError, MAKELANGID(LANG_FRENCH, SUBLANG_FRENCH), french, static_cast<DWORD>(size)))
        return;
    for (const Words& words : OURS) {
        const std::size_t length = std::strlen(words.english);
        if (std::strncmp(reason, words.english, length) == 0 &&
            (reason[length] == '\0' || words.english[length - 1] == ' ')) {
            std::snprintf(french, size, "%s%s", words.french, reason + length);
            return;
        }
    }
    std::snprintf(french, size, "%s", reason);
}

}  // namespace

void ShowWriteFailure(const char* files, const char* which, const char* reason, DWORD systemError) {
    char french[512];
    InFrench(reason, systemError, french, sizeof french);
    char text[8192];
    // Windows-1252, as the box takes it.
    if (which != nullptr)
        std::snprintf(text, sizeof text,
                      "Impossible d'\xE9"
                      "crire %s :\n%s : %s",
                      files, which, french);
    else
        std::snprintf(text, sizeof text,
                      "Impossible d'\xE9"
                      "crire %s :\n%s",
                      files, french);
    MessageBoxA(nullptr, text, "Raridize - Erreur", MB_OK);
}
