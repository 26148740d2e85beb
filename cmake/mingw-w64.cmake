# Cross-compiles for 64-bit Windows with Debian's MinGW-w64 (the posix thread
# model, which std::thread and std::mutex need). Everything is linked
# statically, so the .exe files run with no DLLs beside them.
#
# ORVENDA_WINDOWS_DEPS (a CMake variable or an environment variable) lists the
# prefixes of the Windows builds of the libraries, separated by ';', as
# scripts/windows/deps.sh prints them. Libraries, headers and packages are
# looked for there and in MinGW's own folder, never among the Linux ones.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(_mingw x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${_mingw}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_mingw}-g++-posix)
set(CMAKE_RC_COMPILER ${_mingw}-windres)

if(NOT DEFINED ORVENDA_WINDOWS_DEPS AND DEFINED ENV{ORVENDA_WINDOWS_DEPS})
  set(ORVENDA_WINDOWS_DEPS "$ENV{ORVENDA_WINDOWS_DEPS}")
endif()
set(CMAKE_FIND_ROOT_PATH /usr/${_mingw} ${ORVENDA_WINDOWS_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# try_compile runs in projects of its own: hand the prefixes on to them.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ORVENDA_WINDOWS_DEPS)

set(OPENSSL_USE_STATIC_LIBS TRUE)
set(ZLIB_USE_STATIC_LIBS TRUE)  # Debian's libz-mingw-w64-dev has libz.a beside the DLL's import library
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
