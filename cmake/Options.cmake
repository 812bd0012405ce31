# The options of the build, each with its default, all in this one file (CMakePresets.json sets
# them for the builds the scripts make: linux, sanitize, fuzz, windows-x64, windows-x86).

option(QUENLOW_WERROR "Treat compiler warnings as errors" OFF)
set(QUENLOW_SANITIZE "" CACHE STRING "Sanitizers to build with, e.g. address,undefined")

set(QUENLOW_GUI "AUTO" CACHE STRING "Build the desktop program: AUTO (when Qt 6 is found), ON or OFF")
set_property(CACHE QUENLOW_GUI PROPERTY STRINGS AUTO ON OFF)
# The about box's link: the site address its label shows, and the address a click opens.
set(QUENLOW_SITE_CAPTION "www.example.org/quenlow" CACHE STRING "Site address shown by the about box's link label")
set(QUENLOW_LINK_URL "https://www.example.org/quenlow/from-about-box" CACHE STRING
    "Web address that the about box's link label opens in the browser")

set(QUENLOW_BENCHMARKS "AUTO" CACHE STRING
    "Build the benchmarks (bench/): AUTO (when Google Benchmark is found), ON or OFF")
set_property(CACHE QUENLOW_BENCHMARKS PROPERTY STRINGS AUTO ON OFF)
option(QUENLOW_FUZZ "Build the libFuzzer targets (fuzz/; needs clang)" OFF)

# The tests: BUILD_TESTING (CTest's own option) builds them. A Windows build compares its
# quenlow-cli.exe with the Linux build's quenlow-cli, when it is named here (test.sh does).
set(QUENLOW_LINUX_CLI "" CACHE FILEPATH "The Linux build's quenlow-cli, to compare the Windows build with")

if(WIN32)
  # GoogleTest from its source (Debian: package googletest), compiled with the cross compiler.
  set(QUENLOW_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest source folder for the Windows build")
  # What the test imports.<program> allows an .exe to import: the DLLs that come with Windows.
  set(QUENLOW_SYSTEM_DLLS
      kernel32.dll user32.dll gdi32.dll comdlg32.dll comctl32.dll shell32.dll ole32.dll advapi32.dll
      msvcrt.dll
      CACHE STRING "The DLLs an .exe may import: those that come with Windows")
endif()
