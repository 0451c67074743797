// export_names.h — the names under which the next export writes its bitmap and its log.
//
// The run starts at "Frac0.bmp" and "Frac0.txt"; after each export the number goes up by one, in
// decimal and without bound ("Frac9", "Frac10", "Frac11", ...), so a run never writes an invalid
// name and never repeats one. The names are process-wide and live for the whole run.
#pragma once

extern char bitmapName[];
extern char logName[];

// The step after an export: both names take the next number.
void AdvanceExportNames();
// Back to "Frac0.bmp" and "Frac0.txt", for tests.
void ResetExportNames();
