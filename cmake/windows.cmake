# What the Windows build adds: the resource compiler and the programs' version record.
enable_language(RC)

# dervalon_windows_resources(<target>)
#
# Gives the program <target> its Windows resources: the version record (ProductName and
# FileDescription "DERVALON", CompanyName "kelo", FileVersion and ProductVersion "1.1.4",
# numeric 1.1.4.0, OriginalFilename the .exe's name) and the application icon
# (shell/icons/dervalon.ico). Both programs use it.
function(dervalon_windows_resources target)
  set(DERVALON_RC_FILENAME "$<TARGET_FILE_NAME:${target}>")
  set(DERVALON_RC_VERSION_MAJOR ${PROJECT_VERSION_MAJOR})
  set(DERVALON_RC_VERSION_MINOR ${PROJECT_VERSION_MINOR})
  set(DERVALON_RC_VERSION_PATCH ${PROJECT_VERSION_PATCH})
  set(DERVALON_RC_ICON "${PROJECT_SOURCE_DIR}/shell/icons/dervalon.ico")
  set(_configured "${CMAKE_CURRENT_BINARY_DIR}/${target}_resources.rc.in")
  configure_file("${PROJECT_SOURCE_DIR}/cmake/resources.rc.in" "${_configured}" @ONLY)
  # The file name is known only at generation time.
  file(GENERATE OUTPUT "${CMAKE_CURRENT_BINARY_DIR}/${target}_resources.rc" INPUT "${_configured}")
  target_sources(${target} PRIVATE "${CMAKE_CURRENT_BINARY_DIR}/${target}_resources.rc")
  set_property(SOURCE "${CMAKE_CURRENT_BINARY_DIR}/${target}_resources.rc" APPEND
               PROPERTY OBJECT_DEPENDS "${DERVALON_RC_ICON}")
endfunction()

# dervalon_windows_system_imports(<target>)
#
# The programs import system libraries alone. Where the linker can say so in the image
# (GNU ld's --dependent-load-flag, in binutils newer than Debian 12's 2.40, which has
# none; mingw-w64 10's runtime brings no load configuration for it to fill either), the
# system resolves those imports from its own folder only (LOAD_LIBRARY_SEARCH_SYSTEM32,
# 0x800), never from a library left beside the program. What loads after main starts
# is limited by base::restrict_library_search().
include(CheckLinkerFlag)
check_linker_flag(CXX "LINKER:--dependent-load-flag=0x800" DERVALON_HAVE_DEPENDENT_LOAD_FLAG)
function(dervalon_windows_system_imports target)
  if(DERVALON_HAVE_DEPENDENT_LOAD_FLAG)
    target_link_options(${target} PRIVATE "LINKER:--dependent-load-flag=0x800")
  endif()
endfunction()

# The dependency prefix holds static libraries only.
set(OPENSSL_USE_STATIC_LIBS TRUE)
if(DERVALON_WINDOWS_PREFIX)
  set(OPENSSL_ROOT_DIR "${DERVALON_WINDOWS_PREFIX}")
  set(ICU_ROOT "${DERVALON_WINDOWS_PREFIX}")
endif()

# Test programs are listed when CTest runs them, under Wine, rather than after each link,
# so a build needs no Wine.
if(CMAKE_CROSSCOMPILING)
  set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)
endif()
