# The browser build: WebAssembly through Emscripten (Debian's package emscripten), with SIMD128 and
# threads. Every float operation of WebAssembly is IEEE single precision, rounded once, so the
# engine's bits are those of every other target; nothing may fuse them (no relaxed SIMD).
#   cmake -S . -B build-web -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/emscripten.cmake
find_program(RARIDIZE_EMCC emcc REQUIRED)
# Debian's emcc is a wrapper script in bin/; the toolchain lives beside the real one.
get_filename_component(RARIDIZE_EMSCRIPTEN_ROOT "${RARIDIZE_EMCC}" REALPATH)
get_filename_component(RARIDIZE_EMSCRIPTEN_ROOT "${RARIDIZE_EMSCRIPTEN_ROOT}" DIRECTORY)
# The processor is WebAssembly, not the x86 that Emscripten names by default for old code.
set(EMSCRIPTEN_SYSTEM_PROCESSOR wasm32)
include("${RARIDIZE_EMSCRIPTEN_ROOT}/cmake/Modules/Platform/Emscripten.cmake")

set(CMAKE_C_FLAGS_INIT "-msimd128 -pthread")
set(CMAKE_CXX_FLAGS_INIT "-msimd128 -pthread -include ${CMAKE_CURRENT_LIST_DIR}/emscripten_bit_cast.h")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-pthread")

# emcc's JavaScript optimiser needs Debian's acorn, which a node from elsewhere does not find by
# itself: each link is run with NODE_PATH pointing at Debian's node modules.
if(EXISTS /usr/share/nodejs/acorn)
  set(CMAKE_CXX_LINKER_LAUNCHER env NODE_PATH=/usr/share/nodejs)
  set(CMAKE_C_LINKER_LAUNCHER env NODE_PATH=/usr/share/nodejs)
endif()
