# The Debian package: `cpack -G DEB` in the build folder gives
# paldrin_<version>_<arch>.deb with the three programs in /usr/bin, their
# manual pages, the README, the copyright file and the changelog, as lintian
# expects them. dpkg-shlibdeps declares the libraries the programs link (Qt 6
# widgets, the C++ runtime); the rest is what no linker sees: the Firebird
# client, which the programs load when they connect (3.0 or later: the 2.5
# library of the same package name has no object interface), Qt's platform
# plugins, without which the window cannot open, the embedded engine, which
# only a database given as a plain file path needs, and xdg-open, with which
# corvell opens a file that is no program.
set(PALDRIN_PACKAGE_MAINTAINER "Paldrin developers <paldrin@example.org>" CACHE STRING
    "Maintainer of the Debian package, as \"Name <address>\"")
if(NOT PALDRIN_PACKAGE_MAINTAINER MATCHES "^[^<>]*[^<> ] <[^<>@ ]+@[^<>@ ]+>$")
    message(FATAL_ERROR "PALDRIN_PACKAGE_MAINTAINER must read \"Name <address>\", "
                        "not '${PALDRIN_PACKAGE_MAINTAINER}'")
endif()

install(TARGETS paldrin paldrin-cli corvell RUNTIME DESTINATION bin)
# A stripped install (the package's) strips as Debian's own tools do: also the
# compiler's notes (.comment, .note), which lintian calls unneeded.
install(CODE "
if(CMAKE_INSTALL_DO_STRIP)
    foreach(_program paldrin paldrin-cli corvell)
        execute_process(
            COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
                    \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin/\${_program}\"
            COMMAND_ERROR_IS_FATAL ANY)
    endforeach()
endif()")

# The changelog names the version it describes: a new version needs its entry.
set(_changelog_source ${PROJECT_SOURCE_DIR}/packaging/debian/changelog.in)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_changelog_source})
file(STRINGS ${_changelog_source} _changelog_top LIMIT_COUNT 1)
if(NOT _changelog_top MATCHES "^paldrin \\(${PROJECT_VERSION}\\) ")
    message(FATAL_ERROR "packaging/debian/changelog.in does not begin with an entry for "
                        "version ${PROJECT_VERSION}: '${_changelog_top}'")
endif()
set(_package_doc ${CMAKE_BINARY_DIR}/package-doc)
configure_file(${_changelog_source} ${_package_doc}/changelog @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/packaging/debian/copyright.in ${_package_doc}/copyright
               @ONLY)

# Debian keeps manual pages, changelogs and documents larger than 4 kB
# compressed at gzip's best, without a time stamp in the gzip header.
find_program(GZIP_PROGRAM gzip REQUIRED)
set(_compressed)
foreach(_document ${_package_doc}/changelog ${PROJECT_SOURCE_DIR}/README.md)
    get_filename_component(_name ${_document} NAME)
    add_custom_command(OUTPUT ${_package_doc}/${_name}.gz
        COMMAND sh -c "\"$1\" -9n -c \"$2\" >\"$3\"" sh ${GZIP_PROGRAM} ${_document}
                ${_package_doc}/${_name}.gz
        DEPENDS ${_document} VERBATIM)
    list(APPEND _compressed ${_package_doc}/${_name}.gz)
endforeach()
foreach(_page paldrin paldrin-cli corvell)
    set(_source ${PROJECT_SOURCE_DIR}/doc/man/${_page}.1)
    add_custom_command(OUTPUT ${_package_doc}/${_page}.1.gz
        COMMAND sh -c "\"$1\" -9n -c \"$2\" >\"$3\"" sh ${GZIP_PROGRAM} ${_source}
                ${_package_doc}/${_page}.1.gz
        DEPENDS ${_source} VERBATIM)
    list(APPEND _compressed ${_package_doc}/${_page}.1.gz)
    install(FILES ${_package_doc}/${_page}.1.gz DESTINATION share/man/man1)
endforeach()
add_custom_target(package_doc ALL DEPENDS ${_compressed})
install(FILES ${_package_doc}/copyright ${_package_doc}/changelog.gz ${_package_doc}/README.md.gz
        DESTINATION share/doc/paldrin)

set(CPACK_PACKAGE_NAME paldrin)
set(CPACK_PACKAGE_VENDOR "Paldrin developers")
set(CPACK_PACKAGE_CONTACT "${PALDRIN_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${PALDRIN_PACKAGE_MAINTAINER}")
# CPack puts the summary first and wraps nothing: lines of at most 80
# characters.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "publishes file versions through a Firebird database, swaps them in")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Paldrin publishes the files of a list into the repository tables of a
Firebird database, writing only what is newer than the stored version, one
transaction per file: paldrin is its window, paldrin-cli its console program
for build pipelines, which can also show what a run would do and verify that
the repository holds exactly the listed files.
.
Corvell (corvell) moves a replacement file over its target on a client
machine, retrying while either file is held, and opens it.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libfbclient2 (>= 3.0), qt6-qpa-plugins")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "firebird3.0-server-core")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "xdg-utils")
include(CPack)
