# The Windows release as one archive: `cpack -G ZIP` in the build folder
# gives paldrin-<version>-win32.zip (win64 for the 64-bit build) holding the
# release folder, with a SHA-256 checksum file beside it.
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    set(_windows_kind win32)
else()
    set(_windows_kind win64)
endif()

# The text for whoever puts the release beside the calling application, in
# the line ends of the system it is read on.
configure_file(${PROJECT_SOURCE_DIR}/publisher/win32/release/README.txt.in
               ${CMAKE_BINARY_DIR}/release/README.txt @ONLY NEWLINE_STYLE CRLF)
install(FILES ${CMAKE_BINARY_DIR}/release/README.txt DESTINATION .)

set(CPACK_PACKAGE_NAME paldrin)
set(CPACK_PACKAGE_VENDOR "Paldrin developers")
set(CPACK_PACKAGE_FILE_NAME paldrin-${PROJECT_VERSION}-${_windows_kind})
set(CPACK_GENERATOR ZIP)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_PACKAGE_CHECKSUM SHA256)
# Signed programs are linked stripped: stripping them here would remove their
# signatures.
if(PALDRIN_SIGNING)
    set(CPACK_STRIP_FILES OFF)
else()
    set(CPACK_STRIP_FILES ON)
endif()
include(CPack)
