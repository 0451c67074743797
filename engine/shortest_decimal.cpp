// shortest_decimal.cpp — the fewest decimal digits that read back as a double.
#include "engine/shortest_decimal.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>

const char* ShortestDecimal(double value, char* text) {
#if __cpp_lib_to_chars >= 201611L
    *std::to_chars(text, text + 31, value).ptr = '\0';
#else
    for (int digits = 1; digits <= 17; ++digits) {
        std::snprintf(text, 32, "%.*g", digits, value);
        if (std::strtod(text, nullptr) == value) break;
    }
#endif
    return text;
}
