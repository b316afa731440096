# The Debian package: `cpack -G DEB` in the build folder gives
# paldrin_<version>_<arch>.deb with the three programs in /usr/bin.
# dpkg-shlibdeps declares the libraries the programs link (the Firebird
# client, Qt 6 widgets, the C++ runtime); the rest is what no linker sees:
# the Firebird client, which the programs load when they connect, Qt's
# platform plugins, without which the window cannot open, and the embedded
# engine, which only a database given as a plain file path needs.
install(TARGETS paldrin paldrin-cli corvell RUNTIME DESTINATION bin)

set(CPACK_PACKAGE_NAME paldrin)
set(CPACK_PACKAGE_VENDOR "Paldrin developers")
set(CPACK_PACKAGE_CONTACT "Paldrin developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "publishes file versions into a Firebird database, and swaps them in on clients")
set(CPACK_PACKAGE_DESCRIPTION
    "Paldrin (window: paldrin, console for build pipelines: paldrin-cli) publishes the \
files of a list into the repository tables of a Firebird database. Corvell (corvell) \
moves a replacement file over its target and opens it.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libfbclient2, qt6-qpa-plugins")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "firebird3.0-server-core")
include(CPack)
