// write_failure.h — a file the user asked for that was not written, said on the screen.
//
// A program started from the desktop's menu has no terminal to read its standard error: beside
// the line there, a message box in French names the files and gives the reason.
#pragma once

// `files`: the file or files asked for; `reason`: why nothing was written.
void ShowWriteFailure(const char* files, const char* reason);
