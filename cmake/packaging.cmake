# Two Debian packages of what `cmake --install` installs, `cpack -G DEB` in
# the build directory: zarvelo-cli, the command line (no Qt, for servers),
# and zarvelo, the dialog. The dialog does not call zarvelo-cli, so neither
# package needs the other. scripts/package builds both and runs lintian.

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zarvelo)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "Zarvelo-Team")
set(CPACK_PACKAGE_CONTACT "Zarvelo-Team <team@zarvelo.example>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_ZARVELO_STRIP ${CMAKE_STRIP})
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/debian/strip.cmake)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL cli)
if(ZARVELO_BUILD_GUI)
    list(APPEND CPACK_COMPONENTS_ALL dialog)
endif()
set(CPACK_DEBIAN_CLI_PACKAGE_NAME zarvelo-cli)
set(CPACK_DEBIAN_DIALOG_PACKAGE_NAME zarvelo)

# The first line of each is the package's summary.
set(ZARVELO_DESCRIPTION_TAIL "Blowfish, DES, GOST, IDEA, LOKI91 and RC4 are offered, in the container
format of an older German Windows program, byte for byte, so that files
written with it still open.
.
These ciphers protect nothing by today's standards and nothing checks the
integrity of a file: use Zarvelo to read and write files of this format, and
move what matters to a modern authenticated format.")
set(CPACK_DEBIAN_CLI_DESCRIPTION "command-line tool to encrypt files with legacy ciphers
zarvelo-cli encrypts a file into another file or decrypts it back, for
scripts and servers; standard input and output work in both directions.
${ZARVELO_DESCRIPTION_TAIL}")
set(CPACK_DEBIAN_DIALOG_DESCRIPTION "dialog to encrypt files with legacy ciphers
zarvelo is a small German dialog that encrypts a file into another file or
decrypts it back. The command-line program is in the package zarvelo-cli.
${ZARVELO_DESCRIPTION_TAIL}")

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SOURCE zarvelo)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
find_program(ZARVELO_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(ZARVELO_DPKG_SHLIBDEPS)
    # The exact library packages of the distribution the packages are built
    # on; Debian's libqt6gui6 brings the X11 platform plugin along.
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
    set(CPACK_DEBIAN_CLI_PACKAGE_DEPENDS "libstdc++6, libc6")
    set(CPACK_DEBIAN_DIALOG_PACKAGE_DEPENDS
        "libqt6widgets6 (>= 6.2), libqt6gui6 (>= 6.2), libqt6core6 (>= 6.2), libxcb1, libstdc++6, libc6")
endif()
# Qt's own texts (the file dialogs' buttons, the context menus) in German;
# without qt6-wayland the dialog still runs on Wayland desktops, through XWayland.
set(CPACK_DEBIAN_DIALOG_PACKAGE_RECOMMENDS "qt6-translations-l10n, qt6-wayland")

include(CPack)
