# Included by the top-level CMakeLists.txt on Windows: the installer and the portable zip of the two
# programs, both from stripped copies of quenlow.exe and quenlow-cli.exe.
#   cmake --build <Windows build> --target quenlow_packages
# makes quenlow-<version>-<arch>.msi (with wixl, from msitools) and quenlow-<version>-windows-<arch>.zip
# in the build folder; the test packaging.windows.msi installs, starts and removes the MSI under Wine.
if(NOT TARGET quenlow)
  return()
endif()
find_program(QUENLOW_WIXL wixl DOC "wixl (msitools), for the Windows installer")
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(_arch x64)
  set(_program_files ProgramFiles64Folder)
else()
  set(_arch x86)
  set(_program_files ProgramFilesFolder)
endif()
set(_stage ${CMAKE_BINARY_DIR}/packages/stage)
set(_icon ${CMAKE_BINARY_DIR}/ui/resources/quenlow.ico)  # made by ui/resources/windows/windows.cmake
set(_wxs ${CMAKE_BINARY_DIR}/packages/quenlow.wxs)
set(QUENLOW_MSI ${CMAKE_BINARY_DIR}/packages/quenlow-${PROJECT_VERSION}-${_arch}.msi)
set(QUENLOW_ZIP ${CMAKE_BINARY_DIR}/packages/quenlow-${PROJECT_VERSION}-windows-${_arch}.zip)

# The programs that the packages carry: quenlow-cli.exe too where this build makes it.
set(_programs quenlow)
set(QUENLOW_MSI_CLI_COMPONENT "")
set(QUENLOW_MSI_CLI_REF "")
if(TARGET quenlow-cli)
  list(APPEND _programs quenlow-cli)
  set(QUENLOW_MSI_CLI_COMPONENT [[          <Component Id="CommandLine" Guid="*">
            <File Id="quenlow_cli.exe" Name="quenlow-cli.exe" Source="$(var.CommandLine)" KeyPath="yes"/>
          </Component>]])
  set(QUENLOW_MSI_CLI_REF [[      <ComponentRef Id="CommandLine"/>]])
endif()
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/packaging/windows/quenlow.wxs.in ${_wxs} @ONLY)

set(_staged)
set(_strip)
foreach(_program ${_programs})
  list(APPEND _staged ${_stage}/${_program}.exe)
  list(APPEND _strip COMMAND ${CMAKE_STRIP} -o ${_stage}/${_program}.exe $<TARGET_FILE:${_program}>)
endforeach()
add_custom_command(OUTPUT ${_staged} ${_stage}/quenlow.ico
  COMMAND ${CMAKE_COMMAND} -E make_directory ${_stage}
  ${_strip}
  COMMAND ${CMAKE_COMMAND} -E copy ${_icon} ${_stage}/quenlow.ico
  DEPENDS ${_programs} ${_icon}
  COMMENT "Stripped copies of the programs for the packages"
  VERBATIM)

# Beside the programs the zip holds a README and the licence, with Windows line ends for Notepad.
set(_docs README.txt LICENSE.txt)
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/packaging/windows/README.txt.in ${_stage}/README.txt @ONLY
  NEWLINE_STYLE CRLF)
file(READ ${CMAKE_CURRENT_SOURCE_DIR}/packaging/copyright _licence)
string(REPLACE "\n" "\r\n" _licence "${_licence}")
file(WRITE ${_stage}/LICENSE.txt "${_licence}")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/packaging/copyright)

set(_names)
foreach(_program ${_programs})
  list(APPEND _names ${_program}.exe)
endforeach()
add_custom_command(OUTPUT ${QUENLOW_ZIP}
  COMMAND ${CMAKE_COMMAND} -E tar cf ${QUENLOW_ZIP} --format=zip ${_names} ${_docs}
  WORKING_DIRECTORY ${_stage}
  DEPENDS ${_staged} ${_stage}/README.txt ${_stage}/LICENSE.txt
  COMMENT "Packing the portable zip"
  VERBATIM)
set(_packages ${QUENLOW_ZIP})

if(QUENLOW_WIXL)
  # wixl takes the files by names relative to its folder. NextVersion: the version with the next
  # patch number, where the range of the same version ends.
  math(EXPR _next_patch "${PROJECT_VERSION_PATCH} + 1")
  set(_next_version ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${_next_patch})
  add_custom_command(OUTPUT ${QUENLOW_MSI}
    COMMAND ${QUENLOW_WIXL} -a ${_arch} -D Version=${PROJECT_VERSION} -D NextVersion=${_next_version}
            -D ProgramFiles=${_program_files}
            -D Icon=quenlow.ico -D Program=quenlow.exe -D CommandLine=quenlow-cli.exe -o ${QUENLOW_MSI} ${_wxs}
    WORKING_DIRECTORY ${_stage}
    DEPENDS ${_wxs} ${_staged} ${_stage}/quenlow.ico
    COMMENT "Building the installer with wixl"
    VERBATIM)
  list(APPEND _packages ${QUENLOW_MSI})
else()
  message(STATUS "wixl not found: the Windows installer is not built")
endif()
add_custom_target(quenlow_packages ALL DEPENDS ${_packages})

if(BUILD_TESTING)
  add_test(NAME packaging.windows.zip
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/packaging/windows/zip_test.sh ${QUENLOW_ZIP} ${_stage}
            ${CMAKE_CURRENT_SOURCE_DIR}/packaging/copyright ${PROJECT_VERSION})
endif()

if(BUILD_TESTING AND QUENLOW_WIXL AND CMAKE_CROSSCOMPILING AND QUENLOW_WINE_ARCH)
  add_test(NAME packaging.windows.msi
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/packaging/windows/msi_test.sh ${QUENLOW_MSI} ${_wxs} ${_stage}
            ${_arch} ${PROJECT_VERSION} ${CMAKE_BINARY_DIR}/wine-prefix-msi ${QUENLOW_WINE_ARCH}
            ${CMAKE_CURRENT_SOURCE_DIR}/cmake/wine-run.sh)
  # A prefix of its own, made afresh: it runs beside the other tests.
  set_tests_properties(packaging.windows.msi PROPERTIES TIMEOUT 600 COST 50)
endif()
