# dervalon_embed_pages(TARGET <target> DIR <folder> [DEPENDS <file-or-target>...])
#
# Builds the page set of <folder> into <target>: the embed_pages tool compresses every
# file with Brotli (quality 11), computes the SHA-256 of the script and writes a C++
# source defining the set (shell/pages/page_set.hpp), which is added to <target>'s sources.
# The folder must hold exactly index.html, one assets/*.js and one assets/*.css, and
# index.html must name both assets; otherwise the build stops with the tool's message.
#
# The source is regenerated when a file in the folder changes, and the project is
# reconfigured when files are added, removed or renamed (content-derived names change with
# every page build). If the folder is itself produced during the build, name the producing
# command's output or target in DEPENDS.
#
# Call it in the directory that creates <target> (a custom command's output is only built
# for targets of its own directory), and only once per target: a program holds one page
# set. The folder is recorded in <target>'s DERVALON_PAGES_DIR property.
function(dervalon_embed_pages)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "TARGET;DIR" "DEPENDS")
  if(arg_UNPARSED_ARGUMENTS OR NOT arg_TARGET OR NOT arg_DIR)
    message(FATAL_ERROR "usage: dervalon_embed_pages(TARGET <target> DIR <folder> [DEPENDS ...])")
  endif()
  if(NOT TARGET ${arg_TARGET})
    message(FATAL_ERROR "dervalon_embed_pages: no target ${arg_TARGET}")
  endif()
  get_filename_component(_dir "${arg_DIR}" ABSOLUTE)
  get_target_property(_previous ${arg_TARGET} DERVALON_PAGES_DIR)
  if(_previous)
    message(FATAL_ERROR "dervalon_embed_pages: ${arg_TARGET} already holds the pages of ${_previous}")
  endif()

  file(GLOB_RECURSE _files LIST_DIRECTORIES false CONFIGURE_DEPENDS "${_dir}/*")
  set(_output "${CMAKE_CURRENT_BINARY_DIR}/${arg_TARGET}_page_set.cpp")
  add_custom_command(
    OUTPUT "${_output}"
    COMMAND embed_pages "${_output}" "${_dir}"
    DEPENDS embed_pages ${_files} ${arg_DEPENDS}
    COMMENT "Compressing and embedding the pages of ${_dir}"
    VERBATIM)
  target_sources(${arg_TARGET} PRIVATE "${_output}")
  set_target_properties(${arg_TARGET} PROPERTIES DERVALON_PAGES_DIR "${_dir}")
endfunction()
