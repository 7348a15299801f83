# Cross-compiling for 64-bit Windows with Debian's mingw-w64 (posix thread model, GCC 12).
# QUORVANE_WIN_DEPS names the prefix holding the libraries built for Windows (scripts/windows-build-test
# makes it); only that prefix and the mingw-w64 sysroot are searched, never the build machine's
# /usr/include, which would pull in glibc's headers.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(mingw_triplet x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${mingw_triplet}-gcc-posix)
set(CMAKE_CXX_COMPILER ${mingw_triplet}-g++-posix)
set(CMAKE_RC_COMPILER ${mingw_triplet}-windres)
set(CMAKE_AR /usr/bin/${mingw_triplet}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB /usr/bin/${mingw_triplet}-ranlib CACHE FILEPATH "")

# Variables the try_compile projects must see as well.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES QUORVANE_WIN_DEPS)
set(CMAKE_FIND_ROOT_PATH /usr/${mingw_triplet})
if(QUORVANE_WIN_DEPS)
  list(APPEND CMAKE_FIND_ROOT_PATH ${QUORVANE_WIN_DEPS})
  list(APPEND CMAKE_PREFIX_PATH ${QUORVANE_WIN_DEPS})
  set(ENV{PKG_CONFIG_LIBDIR} ${QUORVANE_WIN_DEPS}/lib/pkgconfig)
  set(ENV{PKG_CONFIG_PATH} "")
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# One self-contained executable: no libstdc++, libgcc or winpthread DLLs next to it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Test programs (ctest, gtest discovery) run through Wine.
find_program(QUORVANE_WINE NAMES wine64 wine HINTS /usr/lib/wine REQUIRED NO_CMAKE_FIND_ROOT_PATH)
set(CMAKE_CROSSCOMPILING_EMULATOR ${QUORVANE_WINE})
