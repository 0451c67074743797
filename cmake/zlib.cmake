# raridize_zlib: the deflate under julia-render's PNG files. Every build has zlib 1.2.13, Debian's,
# so that every build writes the same bytes: on Linux Debian's zlib1g-dev; for Windows Debian's
# libz-mingw-w64-dev, linked statically; in the browser the sources of Debian's zlib package
# compiled here (the deflate's files alone), which scripts/zlib-source puts in the build folder.
if(EMSCRIPTEN)
  set(RARIDIZE_ZLIB_SOURCE "${CMAKE_BINARY_DIR}/zlib-source" CACHE PATH "Debian's zlib source, for the browser build")
  if(NOT EXISTS "${RARIDIZE_ZLIB_SOURCE}/deflate.c")
    message(FATAL_ERROR "The browser build compiles Debian's zlib: run scripts/zlib-source ${RARIDIZE_ZLIB_SOURCE}")
  endif()
  add_library(raridize_zlib STATIC ${RARIDIZE_ZLIB_SOURCE}/adler32.c ${RARIDIZE_ZLIB_SOURCE}/crc32.c
                                   ${RARIDIZE_ZLIB_SOURCE}/deflate.c ${RARIDIZE_ZLIB_SOURCE}/trees.c
                                   ${RARIDIZE_ZLIB_SOURCE}/zutil.c)
  target_include_directories(raridize_zlib SYSTEM PUBLIC ${RARIDIZE_ZLIB_SOURCE})
  target_compile_options(raridize_zlib PRIVATE -w)
elseif(WIN32)
  find_library(RARIDIZE_ZLIB_LIBRARY NAMES libz.a)
  find_path(RARIDIZE_ZLIB_INCLUDE zlib.h)
  if(NOT RARIDIZE_ZLIB_LIBRARY OR NOT RARIDIZE_ZLIB_INCLUDE)
    message(FATAL_ERROR "julia-render's PNG deflate needs zlib for mingw-w64: install the Debian package "
                        "libz-mingw-w64-dev")
  endif()
  add_library(raridize_zlib INTERFACE)
  target_link_libraries(raridize_zlib INTERFACE ${RARIDIZE_ZLIB_LIBRARY})
  target_include_directories(raridize_zlib SYSTEM INTERFACE ${RARIDIZE_ZLIB_INCLUDE})
else()
  find_package(ZLIB QUIET)
  if(NOT ZLIB_FOUND)
    message(FATAL_ERROR "julia-render's PNG deflate needs zlib: install the Debian package zlib1g-dev")
  endif()
  add_library(raridize_zlib INTERFACE)
  target_link_libraries(raridize_zlib INTERFACE ZLIB::ZLIB)
endif()
