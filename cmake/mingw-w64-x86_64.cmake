# Cross-compiles the native Windows console program (x86_64) with MinGW-w64:
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
# gives build-windows/quorvale.exe, linked statically so that it needs no DLL.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(QUORVALE_MINGW_PREFIX x86_64-w64-mingw32)
# The posix-threads variant has the whole C++20 thread support library; the
# plain name is the fallback where only one variant is installed.
find_program(CMAKE_CXX_COMPILER NAMES ${QUORVALE_MINGW_PREFIX}-g++-posix
                                      ${QUORVALE_MINGW_PREFIX}-g++ REQUIRED)
find_program(CMAKE_C_COMPILER NAMES ${QUORVALE_MINGW_PREFIX}-gcc-posix
                                    ${QUORVALE_MINGW_PREFIX}-gcc)
# The resource compiler builds the version information and the manifest in.
find_program(CMAKE_RC_COMPILER NAMES ${QUORVALE_MINGW_PREFIX}-windres REQUIRED)

set(CMAKE_FIND_ROOT_PATH /usr/${QUORVALE_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# One self-contained quorvale.exe: the C and C++ runtimes and the thread
# library are linked in.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# The tests run on the build machine against this program (under Wine), so
# they are not cross-compiled.
set(QUORVALE_TESTS OFF CACHE BOOL "Build the tests")
