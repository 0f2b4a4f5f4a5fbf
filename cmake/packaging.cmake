# The Debian package of everything that `cmake --install` installs:
# `cpack -G DEB` in the build directory.

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zarvelo)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}")
set(CPACK_PACKAGE_VENDOR "Zarvelo-Team")
set(CPACK_PACKAGE_CONTACT "Zarvelo-Team <team@zarvelo.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Crypts a file with some algorithms")
set(CPACK_PACKAGE_DESCRIPTION "Encrypts a file into another file, or decrypts it back, with Blowfish,
DES, GOST, IDEA, LOKI91 or RC4. The package holds the German dialog
zarvelo and the command-line program zarvelo-cli.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
find_program(ZARVELO_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(ZARVELO_DPKG_SHLIBDEPS)
    # The exact library packages of the distribution the package is built on;
    # Debian's libqt6gui6 brings the X11 platform plugin along.
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
elseif(ZARVELO_BUILD_GUI)
    set(CPACK_DEBIAN_PACKAGE_DEPENDS
        "libqt6widgets6 (>= 6.2), libqt6gui6 (>= 6.2), libqt6core6 (>= 6.2), libstdc++6, libc6")
endif()
if(ZARVELO_BUILD_GUI)
    # Without it the dialog still runs on Wayland desktops, through XWayland;
    # without the translations Qt's own texts (the file dialog) stay English.
    set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-wayland, qt6-translations-l10n")
endif()

include(CPack)
