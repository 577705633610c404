# Cross build for 64-bit Windows with Debian's mingw-w64 (posix threads).
# The tests run under Wine (scripts/wine-exec). Libraries that Debian ships
# no Windows build of (bzip2, liblzma, libarchive, GoogleTest and others)
# come from the prefix that scripts/setup-windows-deps fills.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

if(NOT DEFINED TAVIMOR_MINGW_PREFIX)
  if(DEFINED ENV{TAVIMOR_MINGW_PREFIX})
    set(TAVIMOR_MINGW_PREFIX "$ENV{TAVIMOR_MINGW_PREFIX}")
  else()
    set(TAVIMOR_MINGW_PREFIX "/var/cache/tavimorzip/mingw-w64")
  endif()
endif()
set(TAVIMOR_MINGW_PREFIX "${TAVIMOR_MINGW_PREFIX}" CACHE PATH "Windows builds of the libraries Debian ships none of (scripts/setup-windows-deps)")

set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32 "${TAVIMOR_MINGW_PREFIX}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Static libraries only: the programs must run without DLLs beside them.
set(CMAKE_FIND_LIBRARY_SUFFIXES .a)
set(ZLIB_USE_STATIC_LIBS ON)

# liblzma's header marks its functions as DLL imports unless told otherwise.
set(CMAKE_C_FLAGS_INIT "-DLZMA_API_STATIC")
set(CMAKE_CXX_FLAGS_INIT "-DLZMA_API_STATIC")
# One self-contained .exe: the C++ runtime and winpthread linked in.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-exec")
