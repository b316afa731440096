# Settings shared by the mingw-w64 toolchain files; they set _mingw, the
# compilers' prefix, and include this.
set(CMAKE_SYSTEM_NAME Windows)

# The compilers' thread model. "posix": the release and its Windows test
# programs come from one build, and GoogleTest needs std::mutex, which
# GCC 12's "win32" model lacks. The thread library is linked statically, so
# the programs still need only the system's own DLLs.
set(PALDRIN_MINGW_THREADS "posix" CACHE STRING "Thread model of the mingw-w64 compilers: posix or win32")
if(PALDRIN_MINGW_THREADS)
    set(_suffix -${PALDRIN_MINGW_THREADS})
endif()
set(CMAKE_C_COMPILER ${_mingw}-gcc${_suffix})
set(CMAKE_CXX_COMPILER ${_mingw}-g++${_suffix})
set(CMAKE_RC_COMPILER ${_mingw}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${_mingw})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
