// whole_file.cpp — whole files: temporary names, the finish of a group, the put-back on failure
// and at the process's end.
//
// Each open file is a slot of a fixed table, so that the console handler, which may run inside a
// signal handler, finds every name it needs in memory that is never freed. A slot's state says
// what would have to be undone at any moment, and is set before the step it announces: undoing a
// step that had not happened yet finds nothing to remove or rename and does no harm.
#include "platform/files/whole_file.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "platform/platform.h"

namespace platform {

WholeFileFailure wholeFileFailure;

namespace {

constexpr std::size_t SUFFIX_BYTES = 16;  // "~", up to ten digits, ".tmp" or ".old"
constexpr std::size_t NAME_BYTES = 255;   // the longest name of a file in a folder, on every system we run on
constexpr unsigned NAME_TRIES = 1000;

enum SlotState {
    FREE,
    WRITING,  // the temporary file exists
    ASIDE,    // the old file is being moved aside, or has been
    PLACED,   // the temporary file is being put under the final name, or has been
};

}  // namespace

struct WholeFile {
    std::atomic<int> state;
    HANDLE handle;
    bool failed;
    bool hadOld;
    char finalName[WHOLE_FILE_PATH_BYTES];
    char temporary[WHOLE_FILE_PATH_BYTES + SUFFIX_BYTES];
    std::size_t temporaryAt;  // where the temporary file's own name begins
    char aside[WHOLE_FILE_PATH_BYTES + SUFFIX_BYTES];
};

namespace {

WholeFile slots[WHOLE_FILES_OPEN_MAX];
unsigned nextNumber = 0;
bool handlerAdded = false;

void FailWithSystemError(const char* path, DWORD error) {
    char reason[sizeof wholeFileFailure.reason];
    if (!SystemErrorText(error, 0, reason, sizeof reason))
        std::snprintf(reason, sizeof reason, "system error %lu", static_cast<unsigned long>(error));
    SetWholeFileFailure(path, reason);
    wholeFileFailure.systemError = error;
}

// What would refuse `attributes` as a final name; null when nothing does.
const char* RefusalOf(DWORD attributes) {
    if (attributes == INVALID_FILE_ATTRIBUTES) return nullptr;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return "a folder has that name";
    if (attributes & FILE_ATTRIBUTE_DEVICE) return "not a regular file";
    if (attributes & FILE_ATTRIBUTE_READONLY) return "the file is read-only";
    return nullptr;
}

// Safe in a signal handler: only reads the slot and removes or renames files.
void PutBack(WholeFile& file) {
    switch (file.state.load()) {
        case ASIDE: MoveFileExA(file.aside, file.finalName, 0); break;
        case PLACED:
            if (file.hadOld) {
                MoveFileExA(file.aside, file.finalName, MOVEFILE_REPLACE_EXISTING);
            } else {
                DeleteFileA(file.finalName);
            }
            break;
        default: break;
    }
    if (file.state.load() != FREE) DeleteFileA(file.temporary);
}

BOOL OnProcessEnd(DWORD) {
    for (WholeFile& file : slots) PutBack(file);
    return FALSE;  // the process ends as it would have
}

// The console handler stands only while a whole file is open: at other times an end from outside
// ends the process as it would without one.
void HoldHandler() {
    if (!handlerAdded) handlerAdded = SetConsoleCtrlHandler(OnProcessEnd, TRUE) != FALSE;
}

void DropHandlerWhenIdle() {
    for (const WholeFile& file : slots)
        if (file.state.load() != FREE) return;
    if (handlerAdded) SetConsoleCtrlHandler(OnProcessEnd, FALSE);
    handlerAdded = false;
}

void Release(WholeFile* file) {
    file->handle = INVALID_HANDLE_VALUE;
    file->state.store(FREE);
    DropHandlerWhenIdle();
}

// Where the file's own name begins in `path` as written, with that name as the system reads it
// in `name` (Windows drops trailing dots and spaces). A relative name is read within the current
// folder, whose full path may be longer than any buffer, so the name is found in `path` itself:
// after its last '/' or the separator that the system's full names use ('\\' on Windows, where
// "C:name" is a name too). Failures: SetWholeFileFailure, and `at` left where it was.
bool FindName(const char* path, std::size_t* at, char (&name)[WHOLE_FILE_PATH_BYTES]) {
    char full[2 * WHOLE_FILE_PATH_BYTES];
    char* fullName = nullptr;
    const DWORD fullLength = GetFullPathNameA(path, sizeof full, full, &fullName);
    if (fullLength == 0) {
        // The full name of a name fails only where the current folder has none: it was removed.
        SetWholeFileFailure(path, "the current folder no longer exists");
        return false;
    }
    const bool fits = fullLength < sizeof full;
    if (fits && fullName == nullptr) {
        SetWholeFileFailure(path, "not a file name");
        return false;
    }
    const char separator = fits && fullName > full ? fullName[-1] : '/';
    std::size_t start = 0;
    for (std::size_t k = 0; path[k] != '\0'; ++k)
        if (path[k] == '/' || path[k] == separator || (separator == '\\' && path[k] == ':')) start = k + 1;
    if (path[start] == '\0') {
        SetWholeFileFailure(path, "not a file name");
        return false;
    }
    std::snprintf(name, sizeof name, "%s", fits ? fullName : path + start);
    *at = start;
    return true;
}

// True when `path`, whose temporary file has just been created, names the same final file as the
// open `other`. The temporary files decide: `other`'s is looked for in `path`'s folder, and when
// the final names differ in letter case only, under a name of swapped case too.
bool SameFinalFile(const char* path, const WholeFile& other) {
    std::size_t at = 0, otherAt = 0;
    char name[WHOLE_FILE_PATH_BYTES], otherName[WHOLE_FILE_PATH_BYTES];
    if (!FindName(path, &at, name) || !FindName(other.finalName, &otherAt, otherName)) return false;

    bool sameLetters = std::strlen(name) == std::strlen(otherName);
    for (std::size_t k = 0; sameLetters && name[k] != '\0'; ++k) {
        const char a = name[k], b = otherName[k];
        sameLetters = a == b || ((a | 0x20) == (b | 0x20) && (a | 0x20) >= 'a' && (a | 0x20) <= 'z');
    }
    if (!sameLetters) return false;

    // The probe names the folder as `path` does, which works where its full path is too long.
    char probe[sizeof other.temporary + WHOLE_FILE_PATH_BYTES];
    std::snprintf(probe, sizeof probe, "%.*s%s", static_cast<int>(at), path, other.temporary + other.temporaryAt);
    if (GetFileAttributesA(probe) == INVALID_FILE_ATTRIBUTES) return false;  // another folder
    if (std::strcmp(name, otherName) == 0) return true;
    for (char* letter = probe + at; *letter != '\0'; ++letter)
        if ((*letter | 0x20) >= 'a' && (*letter | 0x20) <= 'z') *letter ^= 0x20;
    return GetFileAttributesA(probe) != INVALID_FILE_ATTRIBUTES;  // the folder ignores letter case
}

// The temporary (or aside) name of number `number` for `path`, whose own name begins at `at`:
// the name with "~N.tmp" added where that fits in a file name, else the name cut short enough.
void SideName(char (&side)[WHOLE_FILE_PATH_BYTES + SUFFIX_BYTES], const char* path, std::size_t at, unsigned number,
              const char* kind) {
    char suffix[SUFFIX_BYTES];
    const int suffixLength = std::snprintf(suffix, sizeof suffix, "~%u.%s", number, kind);
    std::size_t stem = std::strlen(path + at);
    if (stem + suffixLength > NAME_BYTES) stem = NAME_BYTES - suffixLength;
    std::snprintf(side, sizeof side, "%.*s%s", static_cast<int>(at + stem), path, suffix);
}

// Whether `path` may be a whole file's final name, and where its own name begins in it. Failures:
// SetWholeFileFailure.
bool AcceptedName(const char* path, std::size_t* at) {
    const std::size_t length = std::strlen(path);
    if (length == 0 || length >= WHOLE_FILE_PATH_BYTES) {
        SetWholeFileFailure(path, length == 0 ? "an empty name" : "the name is too long");
        return false;
    }
    char name[WHOLE_FILE_PATH_BYTES];
    if (!FindName(path, at, name)) return false;
    if (const char* refusal = RefusalOf(GetFileAttributesA(path))) {
        SetWholeFileFailure(path, refusal);
        return false;
    }
    return true;
}

WholeFile* FreeSlot(const char* path) {
    for (WholeFile& slot : slots)
        if (slot.state.load() == FREE) return &slot;
    SetWholeFileFailure(path, "too many files open at once");
    return nullptr;
}

// Creates the temporary file under the first number whose temporary and aside names are both
// free. Failures (the folder refuses the file, or no number is free): SetWholeFileFailure.
bool CreateTemporary(WholeFile* file, const char* path, std::size_t at) {
    for (unsigned tries = 0; tries < NAME_TRIES; ++tries) {
        const unsigned number = nextNumber++;
        SideName(file->temporary, path, at, number, "tmp");
        SideName(file->aside, path, at, number, "old");
        file->temporaryAt = at;
        if (GetFileAttributesA(file->aside) != INVALID_FILE_ATTRIBUTES) continue;
        file->handle = CreateFileA(file->temporary, GENERIC_WRITE, FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file->handle != INVALID_HANDLE_VALUE) return true;
        const DWORD error = GetLastError();
        if (GetFileAttributesA(file->temporary) == INVALID_FILE_ATTRIBUTES) {
            FailWithSystemError(path, error);  // not a name taken: the folder refuses the file
            return false;
        }
    }
    SetWholeFileFailure(path, "no free temporary name beside it");
    return false;
}

// The whole file being written, other than `file`, whose final name names the same file as
// `path`; null for none.
const WholeFile* WritingTheSameFile(const WholeFile* file, const char* path) {
    for (const WholeFile& other : slots)
        if (&other != file && other.state.load() == WRITING && SameFinalFile(path, other)) return &other;
    return nullptr;
}

}  // namespace

void SetWholeFileFailure(const char* path, const char* reason) {
    std::snprintf(wholeFileFailure.path, sizeof wholeFileFailure.path, "%s", path);
    std::snprintf(wholeFileFailure.reason, sizeof wholeFileFailure.reason, "%s", reason);
    wholeFileFailure.sameFile = false;
    wholeFileFailure.systemError = 0;
}

bool SystemErrorText(DWORD error, DWORD language, char* text, DWORD size) {
    if (FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, language, text, size,
                       nullptr) == 0)
        return false;
    // A reason ends the caller's line.
    std::size_t length = std::strlen(text);
    while (length > 0 && std::strchr("\r\n .", text[length - 1]) != nullptr) text[--length] = '\0';
    return length > 0;
}

WholeFile* CreateWholeFile(const char* path) {
    std::size_t at = 0;
    if (!AcceptedName(path, &at)) return nullptr;
    WholeFile* file = FreeSlot(path);
    if (file == nullptr) return nullptr;
    // Before any temporary file exists, so that none is left behind by an end from outside.
    HoldHandler();

    std::memcpy(file->finalName, path, std::strlen(path) + 1);
    file->failed = false;
    file->hadOld = false;
    file->handle = INVALID_HANDLE_VALUE;
    if (!CreateTemporary(file, path, at)) {
        DropHandlerWhenIdle();
        return nullptr;
    }
    file->state.store(WRITING);

    if (const WholeFile* other = WritingTheSameFile(file, path)) {
        DiscardWholeFile(file);
        char reason[sizeof wholeFileFailure.reason];
        std::snprintf(reason, sizeof reason, "the same file as %.200s", other->finalName);
        SetWholeFileFailure(path, reason);
        wholeFileFailure.sameFile = true;
        return nullptr;
    }
    return file;
}

bool WriteWholeFile(WholeFile* file, const void* bytes, std::size_t count) {
    const auto* next = static_cast<const unsigned char*>(bytes);
    while (!file->failed && count > 0) {
        const DWORD chunk = count > 0x40000000u ? 0x40000000u : static_cast<DWORD>(count);
        DWORD written = 0;
        if (WriteFile(file->handle, next, chunk, &written, nullptr) == FALSE || written != chunk) {
            file->failed = true;
            FailWithSystemError(file->finalName, GetLastError());
        }
        next += chunk;
        count -= chunk;
    }
    return !file->failed;
}

bool FinishWholeFiles(WholeFile* const* files, int count) {
    bool ok = true;
    for (int k = 0; k < count; ++k) ok = ok && !files[k]->failed;
    for (int k = 0; k < count; ++k) {
        if (CloseHandle(files[k]->handle) == FALSE && ok) {
            FailWithSystemError(files[k]->finalName, GetLastError());
            ok = false;
        }
        files[k]->handle = INVALID_HANDLE_VALUE;
    }
    for (int k = 0; ok && k < count; ++k) {
        WholeFile* file = files[k];
        const DWORD attributes = GetFileAttributesA(file->finalName);
        const bool present = attributes != INVALID_FILE_ATTRIBUTES;
        if (const char* refusal = present ? RefusalOf(attributes & ~FILE_ATTRIBUTE_READONLY) : nullptr) {
            SetWholeFileFailure(file->finalName, refusal);
            ok = false;
            break;
        }
        // The last file replaces its old one in one step; each earlier one keeps its old file
        // aside until then, to put it back if a later one fails.
        const bool last = k == count - 1;
        if (!last && present) {
            file->hadOld = true;
            file->state.store(ASIDE);
            if (MoveFileExA(file->finalName, file->aside, 0) == FALSE) {
                FailWithSystemError(file->finalName, GetLastError());
                ok = false;
                break;
            }
        }
        if (!last) file->state.store(PLACED);
        if (MoveFileExA(file->temporary, file->finalName, MOVEFILE_REPLACE_EXISTING) == FALSE) {
            FailWithSystemError(file->finalName, GetLastError());
            ok = false;
        }
    }
    for (int k = count; k-- > 0;) {
        if (!ok) PutBack(*files[k]);
        if (ok && files[k]->hadOld) DeleteFileA(files[k]->aside);
        Release(files[k]);
    }
    return ok;
}

void DiscardWholeFile(WholeFile* file) {
    CloseHandle(file->handle);
    PutBack(*file);
    Release(file);
}

}  // namespace platform
