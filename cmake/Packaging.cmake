# SPDX-License-Identifier: Apache-2.0
# Installation of the manual page, its check, and the Debian package.
#
#   cmake --install BUILD --prefix /usr/local   bin/, share/man/, share/bash-completion/, share/doc/,
#                                                and with PAPPL the printer application's systemd unit
#   cd BUILD && cpack -G DEB                     quarndel_VERSION_ARCH.deb

include(GNUInstallDirs)

# Manual pages are installed compressed, as Debian's policy asks; gzip -n keeps the archive free
# of the file's name and time, so the package is the same on every build. Every page must format
# without a single groff warning.
find_program(GZIP_PROGRAM gzip)
find_program(GROFF_PROGRAM groff)
if(QUARNDEL_TESTS AND NOT GROFF_PROGRAM)
  message(STATUS "groff not found: the manual page checks are not added")
endif()

# A manual page from doc/NAME.in, with the version and the release date filled in.
function(quarndel_manual_page template)
  get_filename_component(name ${template} NAME_WLE)
  get_filename_component(section_suffix ${name} LAST_EXT)
  string(SUBSTRING ${section_suffix} 1 -1 section)
  set(page ${PROJECT_BINARY_DIR}/doc/${name})
  configure_file(${template} ${page} @ONLY)
  if(GZIP_PROGRAM)
    set(compressed ${PROJECT_BINARY_DIR}/doc/${name}.gz)
    add_custom_command(
      OUTPUT ${compressed}
      COMMAND ${GZIP_PROGRAM} -9 -n -c ${page} > ${compressed}
      DEPENDS ${page}
      COMMENT "Compressing the manual page ${name}"
      VERBATIM)
    add_custom_target(manual_${name} ALL DEPENDS ${compressed})
    install(FILES ${compressed} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
  else()
    install(FILES ${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
  endif()
  if(QUARNDEL_TESTS AND GROFF_PROGRAM)
    add_test(NAME manual_page_formats_cleanly.${name}
             COMMAND ${CMAKE_COMMAND} -DGROFF=${GROFF_PROGRAM} -DPAGE=${page}
                     -P ${PROJECT_SOURCE_DIR}/cmake/check_manual.cmake)
  endif()
endfunction()

quarndel_manual_page(${PROJECT_SOURCE_DIR}/doc/quarndel.1.in)
if(TARGET quarndel-view)
  quarndel_manual_page(${PROJECT_SOURCE_DIR}/doc/quarndel-view.1.in)
endif()
if(TARGET quarndel-printer-app)
  quarndel_manual_page(${PROJECT_SOURCE_DIR}/doc/quarndel-printer-app.8.in)
endif()
if(TARGET quarndel-pdf)
  quarndel_manual_page(${PROJECT_SOURCE_DIR}/doc/quarndel-pdf.1.in)
endif()

# The licence terms and the release history, where Debian's policy wants them.
install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
if(GZIP_PROGRAM)
  add_custom_command(
    OUTPUT ${PROJECT_BINARY_DIR}/changelog.gz
    COMMAND ${GZIP_PROGRAM} -9 -n -c ${PROJECT_SOURCE_DIR}/NEWS > ${PROJECT_BINARY_DIR}/changelog.gz
    DEPENDS ${PROJECT_SOURCE_DIR}/NEWS
    COMMENT "Compressing the changelog"
    VERBATIM)
  add_custom_target(changelog ALL DEPENDS ${PROJECT_BINARY_DIR}/changelog.gz)
  install(FILES ${PROJECT_BINARY_DIR}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()

# Completion for bash: bash-completion loads completions/NAME when NAME is first completed, so
# the one script is installed under the name of each program.
foreach(program quarndel quarndel-view quarndel-pdf)
  install(FILES ${PROJECT_SOURCE_DIR}/completion/quarndel
          DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME ${program})
endforeach()

set(CPACK_PACKAGE_NAME quarndel)
set(CPACK_PACKAGE_VENDOR "quarndel maintainers")
set(CPACK_PACKAGE_CONTACT "quarndel maintainers <maintainers@users.noreply.c-seed-eec48520.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "print text files two-up on ESC/P dot-matrix printers")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION text)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# lp from cups-client carries the default output "PRN:"; files and devices need nothing.
# quarndel-view draws with these monospace fonts; without them fontconfig substitutes others.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "cups-client, fonts-go, fonts-dejavu-core")
# --highlight runs Pygments' lexers in python3; without them it is an error that names the package.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "python3-pygments")
# quarndel-printer-app's libraries (libpappl1) and quarndel-pdf's (libpoppler) come in through
# the shared-library dependencies.
set(CPACK_PACKAGE_DESCRIPTION
    "quarndel prints plain-text files, mostly program listings, two-up on
dot-matrix printers that speak ESC/P, in a dense 160-column mode with a
header line on every sheet. ESC/P commands in the text are passed to the
printer, rewritten for the two-up layout or dropped, and every print mode
is kept inside the column line that switched it on.")

include(CPack)
