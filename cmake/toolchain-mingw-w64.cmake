# Cross build for 64-bit Windows with Debian's mingw-w64 (GCC, posix thread model).
# Programs link libgcc and libstdc++ statically, so an .exe needs no MinGW DLLs beside it.
# Set DERVALON_WINDOWS_PREFIX to the dependency prefix (scripts/windows/deps.sh prints it).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(_mingw x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${_mingw}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_mingw}-g++-posix)
set(CMAKE_RC_COMPILER ${_mingw}-windres)
set(CMAKE_AR ${_mingw}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${_mingw}-gcc-ranlib-posix CACHE FILEPATH "")

# Windows 10 and later: the known-folder, CNG and long-path calls the code uses.
add_compile_definitions(_WIN32_WINNT=0x0A00 WINVER=0x0A00 UNICODE _UNICODE)
# -static also takes winpthread from its archive; system DLLs stay import libraries.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

set(CMAKE_FIND_ROOT_PATH /usr/${_mingw})
if(DEFINED ENV{DERVALON_WINDOWS_PREFIX})
  set(DERVALON_WINDOWS_PREFIX "$ENV{DERVALON_WINDOWS_PREFIX}" CACHE PATH "Dependency prefix for the Windows build")
endif()
if(DERVALON_WINDOWS_PREFIX)
  list(PREPEND CMAKE_FIND_ROOT_PATH "${DERVALON_WINDOWS_PREFIX}")
  list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES DERVALON_WINDOWS_PREFIX)
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Test programs run under Wine's 64-bit loader. The build script gives each run a
# private WINEPREFIX through the environment.
if(NOT DEFINED CMAKE_CROSSCOMPILING_EMULATOR)
  set(CMAKE_CROSSCOMPILING_EMULATOR /usr/lib/wine/wine64)
endif()
