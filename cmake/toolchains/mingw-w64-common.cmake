# Shared part of the MinGW-w64 cross toolchains: Windows 7 and later, the "posix" thread model
# (std::thread and std::mutex through winpthreads), everything linked statically so that each .exe
# needs only the DLLs that come with Windows. The including file sets QUENLOW_MINGW_TRIPLET.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_VERSION 6.1)

set(CMAKE_C_COMPILER ${QUENLOW_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QUENLOW_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${QUENLOW_MINGW_TRIPLET}-windres)
set(CMAKE_OBJDUMP ${QUENLOW_MINGW_TRIPLET}-objdump CACHE FILEPATH "objdump for the target")

set(CMAKE_FIND_ROOT_PATH /usr/${QUENLOW_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Windows 7 (0x0601) is the oldest version the programs may call into.
set(CMAKE_C_FLAGS_INIT "-D_WIN32_WINNT=0x0601 -DWINVER=0x0601")
set(CMAKE_CXX_FLAGS_INIT "-D_WIN32_WINNT=0x0601 -DWINVER=0x0601")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Test programs run under Wine, each build folder with a Wine prefix of its own (made on first use by
# the wrapper). QUENLOW_WINE_ARCH is win64 or win32.
set(QUENLOW_WINE_RUN ${CMAKE_CURRENT_LIST_DIR}/../wine-run.sh)
