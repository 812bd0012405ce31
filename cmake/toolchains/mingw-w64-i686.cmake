# 32-bit Windows (x86) with Debian's MinGW-w64 cross compiler (g++-mingw-w64-i686-posix).
set(CMAKE_SYSTEM_PROCESSOR X86)
set(QUENLOW_MINGW_TRIPLET i686-w64-mingw32)
set(QUENLOW_WINE_ARCH win32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
