// write_failure.h — a file the user asked for that was not written, said on the screen.
//
// A program started from the desktop's menu has no terminal to read its standard error: beside
// the line there, a message box in French names the files and gives the reason, in French too.
#pragma once

#include "platform/platform.h"

// `files`: the file or files asked for; `which`: the one of them that failed, or null where
// `files` is one; `reason`: why nothing was written, as standard error gives it (our reasons in
// English, the system's in the user's language); `systemError`: the system's error that `reason`
// is the text of, 0 for a reason of ours.
void ShowWriteFailure(const char* files, const char* which, const char* reason, platform::DWORD systemError);
