# GoogleTest for a cross build: Debian's googletest sources built with the
# same toolchain; they define the targets GTest::gtest and GTest::gtest_main
# as find_package(GTest) does natively.
set(PALDRIN_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources")
if(NOT EXISTS ${PALDRIN_GOOGLETEST_SOURCE}/CMakeLists.txt)
    message(FATAL_ERROR "No GoogleTest sources in ${PALDRIN_GOOGLETEST_SOURCE} "
                        "(scripts/install-deps.sh --tests installs the googletest package)")
endif()
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(gtest_disable_pthreads ON CACHE BOOL "" FORCE)
add_subdirectory(${PALDRIN_GOOGLETEST_SOURCE} googletest EXCLUDE_FROM_ALL SYSTEM)
if(WIN32 AND NOT PALDRIN_MINGW_THREADS STREQUAL "posix")
    message(FATAL_ERROR "GoogleTest needs std::mutex, which only the mingw-w64 compilers with "
                        "POSIX threads have: configure with -DPALDRIN_MINGW_THREADS=posix")
endif()
