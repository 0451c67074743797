// export_job.h — the large-image export: an 8-bit bitmap of a Julia view and its benchmark log.
//
// ExportJuliaImage renders the view row by row with RenderJuliaRows and writes each row to the
// bitmap as soon as it is computed, so only one row (`width` bytes) is ever held. The bitmap is
// uncompressed, 8 bits per pixel, bottom-up, with `table` as its colour table; rows carry no
// padding, so `width` must be a multiple of 4 (both presets are). The log, in Windows-1252 with a
// line feed after each line, gives c, the cost of one pass of the iteration loop (21
// instructions, 3 multiplications, 6 additions) and, bottom row first, each row's iteration sum,
// its time-stamp ticks and the ticks per instruction.
//
// A row's ticks are the difference of the low 32 bits of two counter readings, modulo 2^32 and
// read as signed, around the row's coordinate and its render only. Its instruction count
// 21 × sum is a signed 32-bit figure that wraps beyond 102,261,126 iterations in one row, far
// past the 6,299,648 of the largest preset.
//
// Both files are whole files (platform/files/whole_file.h): written beside their names and put in place
// together once every byte is written, replacing files of those names. On any failure (no row
// buffer, a file that cannot be created, the same file under both names, a write or a close that
// fails) the export stops, neither name changes, and platform::wholeFileFailure says which file
// failed and why.
#pragma once

#include <cstdint>

#include "engine/colour_table.h"

// width, height and limit at least 1. −1 when both files are in place, 0 when neither changed.
std::int32_t ExportJuliaImage(const char* bitmapName, const char* logName, std::int32_t width, std::int32_t height,
                              std::int32_t limit, double centreRe, double centreIm, double halfWidth, double halfHeight,
                              double cRe, double cIm, const ColourTable* table);
