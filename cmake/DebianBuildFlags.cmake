# The native programs are built as Debian builds its own: with the hardening
# flags that dpkg-buildflags gives (fortified C library calls, the stack
# protector, read-only relocations, binding at start), so that the Debian
# package made from this build carries them. The sanitizer and fuzz builds
# instrument the same faults their own way and go without, as does the
# Windows cross build.
include(CMakeDependentOption)
cmake_dependent_option(PALDRIN_DEBIAN_BUILD_FLAGS
    "Build with the hardening flags of dpkg-buildflags (what the Debian package ships)" ON
    "NOT PALDRIN_WINDOWS_CROSS;NOT PALDRIN_SANITIZE;NOT PALDRIN_FUZZ" OFF)
if(NOT PALDRIN_DEBIAN_BUILD_FLAGS)
    return()
endif()

find_program(DPKG_BUILDFLAGS_PROGRAM dpkg-buildflags)
if(NOT DPKG_BUILDFLAGS_PROGRAM)
    message(FATAL_ERROR "dpkg-buildflags not found: install dpkg-dev (build-essential brings it), "
                        "or configure with -DPALDRIN_DEBIAN_BUILD_FLAGS=OFF")
endif()

# hardening=+all adds binding at start, which Debian 12 leaves out by default.
# Run from the source folder, whose path dpkg-buildflags maps to "." in the
# debug information, as in a package build.
foreach(_kind CPPFLAGS CXXFLAGS LDFLAGS)
    execute_process(
        COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
                ${DPKG_BUILDFLAGS_PROGRAM} --get ${_kind}
        WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
        OUTPUT_VARIABLE _flags OUTPUT_STRIP_TRAILING_WHITESPACE
        RESULT_VARIABLE _status)
    if(NOT _status EQUAL 0)
        message(FATAL_ERROR "dpkg-buildflags --get ${_kind} failed: ${_status}")
    endif()
    separate_arguments(_flags UNIX_COMMAND "${_flags}")
    set(_debian_${_kind} ${_flags})
endforeach()

# The build type keeps choosing optimisation and debug information; without
# optimisation the C library refuses to fortify and warns in every unit.
set(_kept)
set(_compile_flags)
foreach(_flag IN LISTS _debian_CPPFLAGS _debian_CXXFLAGS)
    if(_flag MATCHES "^-(O|g)")
        continue()
    endif()
    list(APPEND _kept ${_flag})
    if(_flag MATCHES "^-D_FORTIFY_SOURCE=")
        list(APPEND _compile_flags "$<$<NOT:$<CONFIG:Debug>>:${_flag}>")
    else()
        list(APPEND _compile_flags ${_flag})
    endif()
endforeach()
add_compile_options(${_compile_flags})
add_link_options(${_debian_LDFLAGS})
list(JOIN _kept " " _shown_compile)
list(JOIN _debian_LDFLAGS " " _shown_link)
message(STATUS "Debian build flags: ${_shown_compile}; linking: ${_shown_link}")
