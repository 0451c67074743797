// export_names.cpp — the numbered export names.
#include "export/export_names.h"

#include <cstdint>
#include <cstdio>

namespace {
// "Frac", up to 20 digits of a 64-bit number, the extension and the terminating zero.
constexpr int EXPORT_NAME_SIZE = 32;
// 64 bits: no run can make the number wrap round to a name it has used.
std::uint64_t exportNumber = 0;

void FormatExportNames() {
    std::snprintf(bitmapName, EXPORT_NAME_SIZE, "Frac%llu.bmp", static_cast<unsigned long long>(exportNumber));
    std::snprintf(logName, EXPORT_NAME_SIZE, "Frac%llu.txt", static_cast<unsigned long long>(exportNumber));
}
}  // namespace

char bitmapName[EXPORT_NAME_SIZE] = "Frac0.bmp";
char logName[EXPORT_NAME_SIZE] = "Frac0.txt";

void AdvanceExportNames() {
    ++exportNumber;
    FormatExportNames();
}

void ResetExportNames() {
    exportNumber = 0;
    FormatExportNames();
}
