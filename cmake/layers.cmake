# Include roots and the layering rule.
#
# Every header is included by its path from the repository root ("vault/store.hpp",
# "shell/pages/pages.hpp"). A library does not export the repository root, though: it
# exports a root of its own under the build folder that holds a single link to its own
# source folder. A target therefore reaches the headers of exactly the libraries it
# links, and a lower layer that includes an upper layer's header does not compile.
#
# Layers, bottom up: base; url, vault (with vault/kdf), local_ai; commands; the shell
# (with its pages and platform code) and cli.

# Makes `folder` (a path such as "vault" or "vault/kdf") part of the include root of
# `target`, pointing at the current source folder or the one given after it.
function(dervalon_include_root target folder)
  set(_source "${CMAKE_CURRENT_SOURCE_DIR}")
  if(ARGC GREATER 2)
    get_filename_component(_source "${ARGV2}" ABSOLUTE)
  endif()
  set(_root "${CMAKE_BINARY_DIR}/include-roots/${target}")
  get_filename_component(_parent "${_root}/${folder}" DIRECTORY)
  file(MAKE_DIRECTORY "${_parent}")
  if(IS_SYMLINK "${_root}/${folder}")
    file(READ_SYMLINK "${_root}/${folder}" _current)
    if(NOT _current STREQUAL _source)
      file(REMOVE "${_root}/${folder}")
    endif()
  endif()
  if(NOT IS_SYMLINK "${_root}/${folder}")
    file(CREATE_LINK "${_source}" "${_root}/${folder}" SYMBOLIC)
  endif()
  get_target_property(_type ${target} TYPE)
  if(_type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE "${_root}")
  else()
    target_include_directories(${target} PUBLIC "${_root}")
  endif()
  set_property(TARGET ${target} PROPERTY DERVALON_INCLUDE_ROOT "${_root}")
endfunction()

# The include folders a target compiles with: its own root, those of every project
# library it links (directly or through others), and those of linked imported targets.
function(_dervalon_include_context target out)
  set(_seen)
  set(_dirs)
  set(_queue ${target})
  while(_queue)
    list(POP_FRONT _queue _item)
    string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" _item "${_item}")
    if(NOT TARGET ${_item} OR _item IN_LIST _seen)
      continue()
    endif()
    list(APPEND _seen ${_item})
    get_target_property(_imported ${_item} IMPORTED)
    if(_imported)
      get_target_property(_interface ${_item} INTERFACE_INCLUDE_DIRECTORIES)
      if(_interface)
        list(APPEND _dirs ${_interface})
      endif()
    else()
      get_target_property(_root ${_item} DERVALON_INCLUDE_ROOT)
      if(_root)
        list(APPEND _dirs ${_root})
      endif()
      get_target_property(_interface ${_item} INTERFACE_INCLUDE_DIRECTORIES)
      if(_interface)
        list(APPEND _dirs ${_interface})
      endif()
    endif()
    foreach(_property LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
      get_target_property(_links ${_item} ${_property})
      if(_links)
        list(APPEND _queue ${_links})
      endif()
    endforeach()
  endwhile()
  list(REMOVE_DUPLICATES _dirs)
  set(${out} "${_dirs}" PARENT_SCOPE)
endfunction()

# Compiles a source that fails unless `header` is reachable from `target`'s include
# folders; `expect` is REACHABLE or UNREACHABLE. A layering fault stops the configure
# step. The reachable checks show that the compile itself works, so that an unreachable
# result means what it says.
function(_dervalon_check_reach target header expect)
  _dervalon_include_context(${target} _dirs)
  string(MAKE_C_IDENTIFIER "${target}_${header}" _name)
  set(_source "${CMAKE_BINARY_DIR}/layer-check/${_name}.cpp")
  file(WRITE "${_source}"
       "#if !__has_include(\"${header}\")\n#error \"${header} is not reachable\"\n#endif\nint main() { return 0; }\n")
  try_compile(_reached "${CMAKE_BINARY_DIR}/layer-check/${_name}"
              SOURCES "${_source}"
              CMAKE_FLAGS "-DINCLUDE_DIRECTORIES=${_dirs}"
              NO_CACHE)
  if(expect STREQUAL "UNREACHABLE" AND _reached)
    message(FATAL_ERROR "Layering: ${target} can include ${header}, which belongs to a layer above it")
  elseif(expect STREQUAL "REACHABLE" AND NOT _reached)
    message(FATAL_ERROR "Layering check broken: ${target} cannot include its own ${header}")
  endif()
endfunction()

# Checks every library against the headers of the layers above it, and against GTK
# for everything below the shell.
function(dervalon_check_layers)
  # "target|its own header|headers it must not reach, separated by commas"
  set(_checks
      "dervalon_base|base/utf8.hpp|url/url.hpp,vault/store.hpp,vault/kdf/pbkdf2_sha256.hpp,local_ai/local_ai_status.hpp,commands/dispatcher.hpp,shell/windows.hpp"
      "dervalon_url|url/url.hpp|vault/store.hpp,local_ai/local_ai_status.hpp,commands/dispatcher.hpp,shell/windows.hpp,gtk/gtk.h"
      "dervalon_kdf|vault/kdf/pbkdf2_sha256.hpp|vault/store.hpp,commands/dispatcher.hpp,shell/windows.hpp"
      "dervalon_vault|vault/store.hpp|url/url.hpp,local_ai/local_ai_status.hpp,commands/dispatcher.hpp,shell/windows.hpp,gtk/gtk.h"
      "dervalon_local_ai|local_ai/local_ai_status.hpp|vault/store.hpp,commands/dispatcher.hpp,shell/windows.hpp,gtk/gtk.h"
      "dervalon_commands|commands/dispatcher.hpp|url/url.hpp,shell/windows.hpp,shell/pages/pages.hpp,gtk/gtk.h"
      "dervalon_pages|shell/pages/pages.hpp|shell/windows.hpp,commands/dispatcher.hpp,gtk/gtk.h"
      "dervalon_shell_core|shell/windows.hpp|gtk/gtk.h,glib.h")
  foreach(_check IN LISTS _checks)
    string(REPLACE "|" ";" _parts "${_check}")
    list(GET _parts 0 _target)
    list(GET _parts 1 _own)
    list(GET _parts 2 _forbidden)
    string(REPLACE "," ";" _forbidden "${_forbidden}")
    _dervalon_check_reach(${_target} ${_own} REACHABLE)
    foreach(_header IN LISTS _forbidden)
      _dervalon_check_reach(${_target} ${_header} UNREACHABLE)
    endforeach()
  endforeach()
endfunction()
