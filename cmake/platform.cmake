# Platform code lives in files named <name>_posix.cpp and <name>_win32.cpp side by side;
# the build takes the one that fits the target system.
if(WIN32)
  set(DERVALON_PLATFORM_SUFFIX win32)
else()
  set(DERVALON_PLATFORM_SUFFIX posix)
endif()

# dervalon_platform_sources(<target> <name>...): adds <name>_posix.cpp or <name>_win32.cpp
# (relative to the calling directory) to <target>.
function(dervalon_platform_sources target)
  foreach(_name IN LISTS ARGN)
    target_sources(${target} PRIVATE "${_name}_${DERVALON_PLATFORM_SUFFIX}.cpp")
  endforeach()
endfunction()
