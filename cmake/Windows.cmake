# What the Windows build adds, cross-compiled with MinGW-w64 (cmake/toolchains/) and tested under
# Wine: GoogleTest built from source with the same compiler, the Wine wrapper that ctest runs the
# test programs through, and the check that an .exe imports no DLL beyond Windows' own.

# Every test program runs as "wine-run.sh PREFIX ARCH program.exe ...": one Wine prefix per build
# folder, made by the first run that needs it.
if(CMAKE_CROSSCOMPILING AND NOT CMAKE_CROSSCOMPILING_EMULATOR)
  if(NOT QUENLOW_WINE_ARCH)
    set(QUENLOW_WINE_ARCH win64)
  endif()
  set(CMAKE_CROSSCOMPILING_EMULATOR
      ${PROJECT_SOURCE_DIR}/cmake/wine-run.sh ${CMAKE_BINARY_DIR}/wine-prefix ${QUENLOW_WINE_ARCH})
endif()

# Every program is marked for address space layout randomisation (a relocatable image, with a
# 64-bit address space on x64) and data execution prevention, which the test hardening.<target>
# reads back from its header.
add_link_options(-Wl,--dynamicbase -Wl,--nxcompat)
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  add_link_options(-Wl,--high-entropy-va)
  set(QUENLOW_PE_FLAGS DYNAMIC_BASE NX_COMPAT HIGH_ENTROPY_VA)
else()
  set(QUENLOW_PE_FLAGS DYNAMIC_BASE NX_COMPAT)
endif()

function(quenlow_check_hardening target)
  add_test(NAME hardening.${target}
    COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${CMAKE_OBJDUMP} -DFILE=$<TARGET_FILE:${target}>
            "-DFLAGS=${QUENLOW_PE_FLAGS}" -P ${PROJECT_SOURCE_DIR}/cmake/check_pe_hardening.cmake)
endfunction()

# GoogleTest from its source (QUENLOW_GTEST_SOURCE, cmake/Options.cmake), compiled with the cross
# compiler.
macro(quenlow_add_gtest_from_source)
  if(NOT EXISTS ${QUENLOW_GTEST_SOURCE}/CMakeLists.txt)
    message(FATAL_ERROR "The Windows build compiles GoogleTest from source, and there is none in "
                        "${QUENLOW_GTEST_SOURCE} (Debian: apt-get install googletest)")
  endif()
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(gtest_disable_pthreads ON CACHE BOOL "" FORCE)  # GoogleTest has Win32 threads of its own
  add_subdirectory(${QUENLOW_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
  if(NOT TARGET GTest::gtest)
    add_library(GTest::gtest ALIAS gtest)
    add_library(GTest::gtest_main ALIAS gtest_main)
  endif()
endmacro()

# A test, "imports.<target>", that fails when the .exe of "target" imports a DLL that is not part
# of Windows itself (a C++ runtime, winpthreads, libgcc): the programs must run from a plain copy on
# any Windows 7 or later (those of QUENLOW_SYSTEM_DLLS, cmake/Options.cmake). It reads the import
# table with objdump.

function(quenlow_check_imports target)
  add_test(NAME imports.${target}
    COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${CMAKE_OBJDUMP} -DFILE=$<TARGET_FILE:${target}>
            "-DALLOWED=${QUENLOW_SYSTEM_DLLS}" -P ${PROJECT_SOURCE_DIR}/cmake/check_imports.cmake)
endfunction()

# The path that a test program running under Wine sees for the host's "path": Wine shows the host's
# root as drive Z:, with backslashes as the separator (the engine splits paths at backslashes only).
function(quenlow_wine_path out path)
  string(REPLACE "/" "\\" native "${path}")
  set(${out} "Z:${native}" PARENT_SCOPE)
endfunction()
