// shortest_decimal.h — a double as the fewest decimal digits that read back as that double, the
// form in which the program reports c and julia-render its options.
#pragma once

// Writes `value` into `text` (room for 32 bytes at least) as std::to_chars writes it, with its
// terminating zero; returns `text`. A C++ library without floating-point to_chars (the browser
// build's) gets the fewest digits from printf's %g, whose form may differ from to_chars' where a
// number is written with an exponent.
const char* ShortestDecimal(double value, char* text);
