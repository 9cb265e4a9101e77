# The Debian package of the installed tree: `cpack -G DEB` in the build
# directory (or the target "package") writes k470-tools_<version>_<arch>.deb.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME k470-tools)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_CONTACT "K470 tools developers <k470-tools@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "configuration tools for the Lumora K471/K475 DECT data adapters")
set(CPACK_PACKAGE_DESCRIPTION
    "K470prop configures a DECT radio data adapter on a serial port (V.24 or USB):\n\
it finds the adapter, reads and changes its settings, registers stations over\n\
the radio and manages the data connection. k470ctl does the same from the\n\
command line and from scripts; k470sim simulates the adapter on a\n\
pseudo-terminal. The installation medium's programs, choice and setup, are\n\
kept in /usr/${K470_MEDIUM_INSTALL_DIR} to be copied onto a medium. The Ansible\n\
collection k470.tools configures many adapters through k470ctl.")
# Stripped: the debugging information stays in the build tree.
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION comm)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries the programs link (Qt 6, the C++ runtime, GLib), as
# dpkg-shlibdeps finds them; the dialogs are laid out for the DejaVu fonts.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-dejavu-core")
# ser2net serves an adapter over the network; ansible-core runs the
# collection k470.tools.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "pdf-viewer, ser2net, ansible-core")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA "${PROJECT_SOURCE_DIR}/packaging/postinst")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# Every package's documentation directory holds its copyright (in the
# machine-readable format) and its changelog, compressed as a native
# package's is; -n: no name or time in the header, the same every build.
install(FILES "${PROJECT_SOURCE_DIR}/packaging/copyright" DESTINATION "${K470_DOC_INSTALL_DIR}")
set(K470_CHANGELOG "${PROJECT_BINARY_DIR}/packaging/changelog.gz")
add_custom_command(
  OUTPUT "${K470_CHANGELOG}"
  COMMAND "${CMAKE_COMMAND}" -E make_directory "${PROJECT_BINARY_DIR}/packaging"
  COMMAND gzip -9 -n -c "${PROJECT_SOURCE_DIR}/packaging/changelog" > "${K470_CHANGELOG}"
  DEPENDS "${PROJECT_SOURCE_DIR}/packaging/changelog"
  VERBATIM)
add_custom_target(k470_changelog ALL DEPENDS "${K470_CHANGELOG}")
install(FILES "${K470_CHANGELOG}" DESTINATION "${K470_DOC_INSTALL_DIR}")

include(CPack)
