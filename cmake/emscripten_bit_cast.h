// emscripten_bit_cast.h — std::bit_cast for the browser build, whose C++ library (Emscripten
// 3.1.6's libc++) predates it; its compiler has the builtin that the library would wrap. Included
// before every C++ file of that build by cmake/emscripten.cmake.
#pragma once

#ifdef __cplusplus
#include <bit>
#ifndef __cpp_lib_bit_cast
namespace std {
template <class To, class From>
constexpr To bit_cast(const From& from) noexcept {
    return __builtin_bit_cast(To, from);
}
}  // namespace std
#endif
#endif
