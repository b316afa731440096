# Finds the Firebird client library and its C++ interface headers
# (firebird/Interface.h).
#
# Gives the imported target Firebird::Client and Firebird_FOUND.
# The library is libfbclient on Linux, fbclient.dll (import library fbclient
# or fbclient_ms) on Windows. Firebird_ROOT names an installation to prefer.

# A cross build for Windows loads fbclient.dll when it connects (see
# platform/ClientLibrary.h) and links nothing. The interface headers are the
# same for every system: it takes the host's, without the rest of the host's
# include folder.
if(CMAKE_CROSSCOMPILING AND WIN32)
    set(_firebird_headers ${CMAKE_BINARY_DIR}/firebird-headers)
    file(MAKE_DIRECTORY ${_firebird_headers})
    foreach(header firebird ibase.h iberror.h)
        if(NOT EXISTS /usr/include/${header})
            message(FATAL_ERROR "/usr/include/${header} is missing "
                                "(scripts/install-deps.sh installs firebird-dev)")
        endif()
        file(CREATE_LINK /usr/include/${header} ${_firebird_headers}/${header} SYMBOLIC)
    endforeach()
    if(NOT TARGET Firebird::Client)
        add_library(Firebird::Client INTERFACE IMPORTED)
        set_target_properties(Firebird::Client PROPERTIES
            INTERFACE_INCLUDE_DIRECTORIES "${_firebird_headers}")
    endif()
    set(Firebird_FOUND TRUE)
    return()
endif()

find_path(Firebird_INCLUDE_DIR firebird/Interface.h)
find_library(Firebird_LIBRARY NAMES fbclient fbclient_ms)

include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(Firebird
    REQUIRED_VARS Firebird_LIBRARY Firebird_INCLUDE_DIR)
mark_as_advanced(Firebird_INCLUDE_DIR Firebird_LIBRARY)

if(Firebird_FOUND AND NOT TARGET Firebird::Client)
    add_library(Firebird::Client UNKNOWN IMPORTED)
    # An imported target's include folders are system ones: the library's
    # headers are not ours to keep warning-free.
    set_target_properties(Firebird::Client PROPERTIES
        IMPORTED_LOCATION "${Firebird_LIBRARY}"
        INTERFACE_INCLUDE_DIRECTORIES "${Firebird_INCLUDE_DIR}")
endif()
