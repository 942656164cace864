# Installation of the manual page, its check, and the Debian package.
#
#   cmake --install BUILD --prefix /usr/local   bin/quarndel, share/man/man1/quarndel.1.gz (and, with
#                                                PAPPL, bin/quarndel-printer-app, its manual page
#                                                in man8 and its systemd unit)
#   cd BUILD && cpack -G DEB                     quarndel_VERSION_ARCH.deb

include(GNUInstallDirs)

# The manual pages: quarndel(1), and quarndel-printer-app(8) when that program is built.
set(QUARNDEL_MANUALS ${PROJECT_SOURCE_DIR}/doc/quarndel.1)
if(TARGET quarndel-printer-app)
  list(APPEND QUARNDEL_MANUALS ${PROJECT_SOURCE_DIR}/doc/quarndel-printer-app.8)
endif()

# Manual pages are installed compressed, as Debian's policy asks; gzip -n keeps the archive free
# of the file's name and time, so the package is the same on every build.
find_program(GZIP_PROGRAM gzip)
set(QUARNDEL_MANUALS_GZ)
foreach(page ${QUARNDEL_MANUALS})
  get_filename_component(name ${page} NAME)
  string(REGEX REPLACE ".*\\.([0-9])$" "\\1" section ${name})
  if(GZIP_PROGRAM)
    set(compressed ${PROJECT_BINARY_DIR}/doc/${name}.gz)
    add_custom_command(
      OUTPUT ${compressed}
      COMMAND ${CMAKE_COMMAND} -E copy ${page} ${PROJECT_BINARY_DIR}/doc/${name}
      COMMAND ${GZIP_PROGRAM} -9 -n -f ${PROJECT_BINARY_DIR}/doc/${name}
      DEPENDS ${page}
      COMMENT "Compressing the manual page ${name}"
      VERBATIM)
    list(APPEND QUARNDEL_MANUALS_GZ ${compressed})
    install(FILES ${compressed} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
  else()
    install(FILES ${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
  endif()
endforeach()
if(QUARNDEL_MANUALS_GZ)
  add_custom_target(quarndel_manual ALL DEPENDS ${QUARNDEL_MANUALS_GZ})
endif()

# The manual pages must format without a single warning.
if(QUARNDEL_TESTS)
  find_program(GROFF_PROGRAM groff)
  if(GROFF_PROGRAM)
    add_test(NAME manual_page_formats_cleanly
             COMMAND ${CMAKE_COMMAND} -DGROFF=${GROFF_PROGRAM} -DPAGE=${PROJECT_SOURCE_DIR}/doc/quarndel.1
                     -P ${PROJECT_SOURCE_DIR}/cmake/check_manual.cmake)
    if(TARGET quarndel-printer-app)
      add_test(NAME printer_app_manual_page_formats_cleanly
               COMMAND ${CMAKE_COMMAND} -DGROFF=${GROFF_PROGRAM} -DPAGE=${PROJECT_SOURCE_DIR}/doc/quarndel-printer-app.8
                       -P ${PROJECT_SOURCE_DIR}/cmake/check_manual.cmake)
    endif()
  else()
    message(STATUS "groff not found: the manual page checks are not added")
  endif()
endif()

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
# quarndel-printer-app's libraries (libpappl1) come in through the shared-library dependencies.
set(CPACK_PACKAGE_DESCRIPTION
    "quarndel prints plain-text files, mostly program listings, two-up on
dot-matrix printers that speak ESC/P, in a dense 160-column mode with a
header line on every sheet. ESC/P commands in the text are passed to the
printer, rewritten for the two-up layout or dropped, and every print mode
is kept inside the column line that switched it on.")

include(CPack)
