# Included by ui/CMakeLists.txt on Windows, once the quenlow target exists: the program's resources
# (its icon, its manifest and its version) and the graphical subsystem (no console window).
#
# The icon is made at build time from the program's pixel-art picture by make_icon, a tool of the
# project that runs on the build machine (with zlib, for the PNG pictures it also makes): in a cross
# build it is compiled with the build machine's own C++ compiler (QUENLOW_HOST_CXX), otherwise as a
# target of this build.
enable_language(RC)
set(_res ${CMAKE_CURRENT_SOURCE_DIR}/resources)
set(_out ${CMAKE_CURRENT_BINARY_DIR}/resources)
set(_icon_tool_sources ${_res}/make_icon.cpp ${CMAKE_CURRENT_SOURCE_DIR}/forms/win32/xpm.cpp)

if(CMAKE_CROSSCOMPILING)
  find_program(QUENLOW_HOST_CXX NAMES c++ g++ clang++ DOC "The build machine's C++ compiler, for make_icon")
  if(NOT QUENLOW_HOST_CXX)
    message(FATAL_ERROR "Cross-building for Windows needs a C++ compiler for the build machine (for make_icon)")
  endif()
  set(_icon_tool ${_out}/make_icon)
  add_custom_command(OUTPUT ${_icon_tool}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${_out}
    COMMAND ${QUENLOW_HOST_CXX} -std=c++20 -O1 -I${PROJECT_SOURCE_DIR} ${_icon_tool_sources} -o ${_icon_tool} -lz
    DEPENDS ${_icon_tool_sources} ${CMAKE_CURRENT_SOURCE_DIR}/forms/win32/xpm.h
    COMMENT "Building make_icon for the build machine"
    VERBATIM)
else()
  add_executable(quenlow_make_icon ${_icon_tool_sources})
  target_include_directories(quenlow_make_icon PRIVATE ${PROJECT_SOURCE_DIR})
  find_package(ZLIB REQUIRED)
  target_link_libraries(quenlow_make_icon PRIVATE ZLIB::ZLIB)
  set(_icon_tool quenlow_make_icon)
endif()

set(QUENLOW_ICON_FILE ${_out}/quenlow.ico)
add_custom_command(OUTPUT ${QUENLOW_ICON_FILE}
  COMMAND ${_icon_tool} ${_res}/quenlow_icon.xpm ${QUENLOW_ICON_FILE}
  DEPENDS ${_icon_tool} ${_res}/quenlow_icon.xpm
  COMMENT "Making the program's icon"
  VERBATIM)

set(QUENLOW_MANIFEST_FILE ${_res}/windows/quenlow.manifest)
set(QUENLOW_FILE_NAME quenlow)
set(QUENLOW_FILE_DESCRIPTION "Quenlow: repairs the RTF sources of WinHelp projects")
configure_file(${_res}/windows/quenlow.rc.in ${_out}/quenlow.rc @ONLY)
set_source_files_properties(${_out}/quenlow.rc PROPERTIES
  OBJECT_DEPENDS "${QUENLOW_ICON_FILE};${QUENLOW_MANIFEST_FILE}")
target_sources(quenlow PRIVATE ${_out}/quenlow.rc ${QUENLOW_ICON_FILE})
set_target_properties(quenlow PROPERTIES WIN32_EXECUTABLE ON)

# Pictures of the windows as Windows draws them, for the documentation (docs/windows-*.png): under
# Wine, in a virtual desktop on a virtual X display, with ImageMagick's convert for the PNG files.
#   cmake --build <Windows build> --target quenlow_pictures_windows
add_executable(quenlow_snapshot_win32 EXCLUDE_FROM_ALL tools/snapshot_win32.cpp)
target_link_libraries(quenlow_snapshot_win32 PRIVATE quenlow_ui quenlow_warnings)
if(CMAKE_CROSSCOMPILING AND QUENLOW_WINE_ARCH)
  set(_shots ${CMAKE_CURRENT_BINARY_DIR}/pictures)
  quenlow_wine_path(_shots_wine ${_shots})
  # The example project is opened from a fixed folder of the prefix's drive C, so that the pictures
  # show the same path (and the same bytes) wherever the tree is built.
  set(_demo_copy ${CMAKE_BINARY_DIR}/wine-prefix-gui/drive_c/Quenlow/demo)
  set(_demo_wine "C:\\Quenlow\\demo\\demo.hpj")
  set(_convert)
  foreach(_shot windows-main-window windows-main-window-project windows-about-box windows-the-problem)
    list(APPEND _convert COMMAND convert ${_shots}/${_shot}.bmp -strip ${PROJECT_SOURCE_DIR}/docs/${_shot}.png)
  endforeach()
  # Wine draws the title bar's buttons with its Marlett font, which it finds in the prefix.
  find_file(QUENLOW_WINE_MARLETT marlett.ttf PATHS /usr/share/wine/fonts NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
  set(_marlett)
  if(QUENLOW_WINE_MARLETT)
    set(_marlett
      COMMAND sh ${PROJECT_SOURCE_DIR}/cmake/wine-run.sh ${CMAKE_BINARY_DIR}/wine-prefix-gui ${QUENLOW_WINE_ARCH} wineboot
      COMMAND ${CMAKE_COMMAND} -E copy ${QUENLOW_WINE_MARLETT} ${CMAKE_BINARY_DIR}/wine-prefix-gui/drive_c/windows/Fonts/)
  endif()
  add_custom_target(quenlow_pictures_windows
    COMMAND ${CMAKE_COMMAND} -E make_directory ${_shots}
    ${_marlett}
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${_demo_copy}
    COMMAND ${CMAKE_COMMAND} -E copy_directory ${PROJECT_SOURCE_DIR}/examples/demo ${_demo_copy}
    COMMAND sh ${PROJECT_SOURCE_DIR}/tests/ui/win32/gui-run.sh ${CMAKE_BINARY_DIR}/wine-prefix-gui ${QUENLOW_WINE_ARCH}
            explorer /desktop=quenlow,1024x768 $<TARGET_FILE:quenlow_snapshot_win32> ${_demo_wine} ${_shots_wine}
    ${_convert}
    DEPENDS quenlow_snapshot_win32
    COMMENT "Drawing the windows under Wine into docs/"
    VERBATIM)
endif()
