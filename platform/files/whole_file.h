// whole_file.h — files that are whole or absent: the one way the programs write a file.
//
// Every file the viewer and julia-render write goes through here: the export's bitmap and log,
// the Ctrl+S capture, julia-render's --out, --export, PNG and morph frames. CreateWholeFile,
// then WriteWholeFile as often as needed, then FinishWholeFiles; on any failure
// `wholeFileFailure` names the file and says why, for the caller's message.
//
// A whole file is written under a temporary name beside its final name (the final name with
// "~N.tmp" added, N a number no other file there has; a name too long for that is cut short
// first, so that every name a folder takes can be written) and takes its final name only when every
// byte was written and the file was closed without error. Until then, and after any failure,
// whatever stood under the final name stays as it was, byte for byte. Files finished together
// (an export's bitmap and log) all take their final names or none does: an earlier one's old
// file waits under "~N.old" until the last one is in place, and is put back if it fails.
//
// If the process is ended from outside (SIGINT, SIGQUIT, SIGTERM, SIGHUP; a console's Ctrl+C,
// Ctrl+Break or close on
// Windows) while whole files are open, their temporary files are removed and old files moved
// aside are put back before it ends as the signal says.
//
// It lives in the platform layer, the one layer that the export, the surface and the tools all
// reach, and runs over the kernel calls of platform.h alone (library platform_files).
#pragma once

#include <cstddef>

#include "platform/platform.h"

namespace platform {

// Room for a final name and its terminator; a longer name is refused.
constexpr std::size_t WHOLE_FILE_PATH_BYTES = 4096;
// Whole files open at once, all callers together.
constexpr int WHOLE_FILES_OPEN_MAX = 4;

struct WholeFile;

// Why the last whole file failed: its final name (as the caller gave it) and the reason.
struct WholeFileFailure {
    char path[WHOLE_FILE_PATH_BYTES];
    char reason[256];
    bool sameFile;      // it named a file already open as another whole file: the caller's names clash
    DWORD systemError;  // the system's error that the reason is the text of; 0 for a reason of ours
};
extern WholeFileFailure wholeFileFailure;

// The system's text of `error` in `language` (0: the user's), without the full stop and line
// break that Windows ends it with; false where the system has none.
bool SystemErrorText(DWORD error, DWORD language, char* text, DWORD size);

// Keeps `path` and `reason` as the last failure, for a writer's own refusals.
void SetWholeFileFailure(const char* path, const char* reason);

// Starts a whole file to be put under `path`: its temporary file is created, nothing under
// `path` is touched; a relative `path` is written in the current folder however deep it lies.
// Null when `path` is too long or empty, the current folder was removed, names a folder, a device or a
// read-only file, names the same file as a whole file still open (in any spelling: the files
// are compared, not the names), or when the temporary file cannot be created.
WholeFile* CreateWholeFile(const char* path);

// Appends `count` bytes. False once any write to the file has failed: later writes do nothing,
// and FinishWholeFiles fails for it.
bool WriteWholeFile(WholeFile* file, const void* bytes, std::size_t count);

// Closes the `count` files and, when every write and every close succeeded, puts each under its
// final name. True when all are in place; false when none is: the temporary files are gone and
// every final name holds what it held before. The files are ended either way.
bool FinishWholeFiles(WholeFile* const* files, int count);

// Closes the file and removes its temporary file; the final name is left as it was.
void DiscardWholeFile(WholeFile* file);

}  // namespace platform
