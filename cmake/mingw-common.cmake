# What both mingw-w64 toolchain files share; RARIDIZE_MINGW_TRIPLE names the target.
set(CMAKE_C_COMPILER ${RARIDIZE_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${RARIDIZE_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${RARIDIZE_MINGW_TRIPLE}-windres)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Libraries and headers of the target only, programs of the build machine. A cross-built
# GoogleTest is found through GTest_DIR.
set(CMAKE_FIND_ROOT_PATH /usr/${RARIDIZE_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
