# What the programs install beside themselves (manual pages, bash completion, the packages'
# documents), and the Debian packages: `cpack -G DEB` in the build folder, or the target
# quenlow_deb. Their dependencies come from the shared libraries the binaries use
# (dpkg-shlibdeps), and the desktop program's from what it needs beside them.

# Manual pages with the date of the newest changelog entry and the project's version
# (cmake/man_page.cmake), compressed as Debian installs them (gzip -9n: no name, no time stamp).
set(quenlow_man_pages quenlow-cli.1)
if(TARGET quenlow)
  list(APPEND quenlow_man_pages quenlow.1)
endif()
find_program(QUENLOW_GZIP gzip REQUIRED)
set(quenlow_man_outputs)
foreach(page ${quenlow_man_pages})
  set(dated ${CMAKE_CURRENT_BINARY_DIR}/man/${page})
  set(output ${dated}.gz)
  add_custom_command(OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/man
    COMMAND ${CMAKE_COMMAND} -DPAGE=${CMAKE_CURRENT_SOURCE_DIR}/docs/man/${page}
            -DCHANGELOG=${CMAKE_CURRENT_SOURCE_DIR}/packaging/changelog -DVERSION=${PROJECT_VERSION}
            -DOUTPUT=${dated} -P ${CMAKE_CURRENT_SOURCE_DIR}/cmake/man_page.cmake
    COMMAND ${QUENLOW_GZIP} -9n -c ${dated} > ${output}
    DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/docs/man/${page} ${CMAKE_CURRENT_SOURCE_DIR}/packaging/changelog
            ${CMAKE_CURRENT_SOURCE_DIR}/cmake/man_page.cmake
    VERBATIM)
  list(APPEND quenlow_man_outputs ${output})
endforeach()
set(quenlow_changelog ${CMAKE_CURRENT_BINARY_DIR}/packaging/changelog.gz)
add_custom_command(OUTPUT ${quenlow_changelog}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/packaging
  COMMAND ${QUENLOW_GZIP} -9n -c ${CMAKE_CURRENT_SOURCE_DIR}/packaging/changelog > ${quenlow_changelog}
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/packaging/changelog
  VERBATIM)
add_custom_target(quenlow_install_files ALL DEPENDS ${quenlow_man_outputs} ${quenlow_changelog})

# Two packages: quenlow-cli (the command-line tool, needing only the C and C++ libraries, for
# build servers) and quenlow (the desktop program; it needs quenlow-cli, Qt 6 and a face of Arial's
# widths, which its layouts were made for).
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/man/quenlow-cli.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT cli)
install(FILES completion/quenlow-cli DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions COMPONENT cli)
install(FILES packaging/copyright ${quenlow_changelog} DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/quenlow-cli
  COMPONENT cli)
install(FILES packaging/lintian/quenlow-cli DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides COMPONENT cli)
if(TARGET quenlow)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/man/quenlow.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT gui)
  install(FILES packaging/copyright ${quenlow_changelog} DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/quenlow
    COMPONENT gui)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quenlow)
set(CPACK_PACKAGE_VENDOR Orvantis)
set(CPACK_PACKAGE_CONTACT "Quenlow maintainers <maintainers@orvantis.example>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL cli)
if(TARGET quenlow)
  list(APPEND CPACK_COMPONENTS_ALL gui)
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SECTION text)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(_about "Some help authoring tools write the control symbol \\* in front of every
\\footnote in the RTF sources of a WinHelp project, and the HLP-to-HTML-Help
converter then finds no topics in them. Quenlow rewrites every RTF file that
the project lists with each \\*\\footnote turned into \\footnote, keeping the
untouched file beside it as a .rtk backup.
.")
set(CPACK_DEBIAN_CLI_PACKAGE_NAME quenlow-cli)
set(CPACK_DEBIAN_CLI_DESCRIPTION "repair the RTF sources of WinHelp projects (command line)
${_about}
This package holds the command-line tool quenlow-cli, for terminals and build
servers, with its manual page and bash completion.")
set(CPACK_DEBIAN_GUI_PACKAGE_NAME quenlow)
set(CPACK_DEBIAN_GUI_PACKAGE_SECTION text)
set(CPACK_DEBIAN_GUI_PACKAGE_DEPENDS "quenlow-cli (= ${PROJECT_VERSION}), fonts-liberation2")
set(CPACK_DEBIAN_GUI_DESCRIPTION "repair the RTF sources of WinHelp projects (desktop program)
${_about}
This package holds the desktop program quenlow, a small window that leads
through the repair, with its manual page, icon and desktop entry.")
include(CPack)

add_custom_target(quenlow_deb
  COMMAND ${CMAKE_CPACK_COMMAND} --config ${CMAKE_BINARY_DIR}/CPackConfig.cmake -G DEB
  WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
  COMMENT "Building the Debian packages"
  VERBATIM)
add_dependencies(quenlow_deb quenlow-cli quenlow_install_files)
if(TARGET quenlow)
  add_dependencies(quenlow_deb quenlow quenlow_icons)
endif()

# The package test: build the packages, check them with lintian, install each into a fresh Debian
# root and run what it installed there. Left out of sanitizer builds, whose binaries are no package
# to ship.
if(BUILD_TESTING AND NOT QUENLOW_SANITIZE)
  add_test(NAME DebianPackage
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/packaging/package_test.sh ${CMAKE_BINARY_DIR} $<TARGET_EXISTS:quenlow>)
  # Its packages, roots and apt cache are its own: it runs beside the other tests, started first.
  set_tests_properties(DebianPackage PROPERTIES TIMEOUT 1500 COST 110)
endif()
