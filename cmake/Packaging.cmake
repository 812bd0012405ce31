# What the programs install beside themselves (manual pages, bash completion, the package's
# documents), and the Debian package: `cpack -G DEB` in the build folder, or the target
# quenlow_deb. The package's dependencies come from the shared libraries the binaries use
# (dpkg-shlibdeps).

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

install(FILES ${quenlow_man_outputs} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES completion/quenlow-cli DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
install(FILES packaging/copyright ${quenlow_changelog} DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/quenlow)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quenlow)
set(CPACK_PACKAGE_VENDOR Orvantis)
set(CPACK_PACKAGE_CONTACT "Quenlow maintainers <maintainers@orvantis.example>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SECTION text)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "repair the RTF sources of WinHelp projects for HTML Help")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Some help authoring tools write the control symbol \\* in front of every
\\footnote in the RTF sources of a WinHelp project, and the HLP-to-HTML-Help
converter then finds no topics in them. Quenlow rewrites every RTF file that
the project lists with each \\*\\footnote turned into \\footnote, keeping the
untouched file beside it as a .rtk backup.
.
The package holds the desktop program quenlow and the command-line tool
quenlow-cli for terminals and build servers, with manual pages and bash
completion.")
include(CPack)

add_custom_target(quenlow_deb
  COMMAND ${CMAKE_CPACK_COMMAND} --config ${CMAKE_BINARY_DIR}/CPackConfig.cmake -G DEB
  WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
  COMMENT "Building the Debian package"
  VERBATIM)
add_dependencies(quenlow_deb quenlow-cli quenlow_install_files)
if(TARGET quenlow)
  add_dependencies(quenlow_deb quenlow)
endif()

# The package test: build the .deb, check it with lintian, unpack it into a scratch root and run
# what it installed. Left out of sanitizer builds, whose binaries are no package to ship.
if(BUILD_TESTING AND NOT QUENLOW_SANITIZE)
  add_test(NAME DebianPackage
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/packaging/package_test.sh ${CMAKE_BINARY_DIR} $<TARGET_EXISTS:quenlow>)
  set_tests_properties(DebianPackage PROPERTIES TIMEOUT 600)
endif()
