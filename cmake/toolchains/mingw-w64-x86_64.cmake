# 64-bit Windows (x64) with Debian's MinGW-w64 cross compiler (g++-mingw-w64-x86-64-posix).
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(QUENLOW_MINGW_TRIPLET x86_64-w64-mingw32)
set(QUENLOW_WINE_ARCH win64)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
