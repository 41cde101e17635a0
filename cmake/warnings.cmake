# Warnings are on for every target of this project and must stay clean.
add_compile_options(-Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion
                    $<$<COMPILE_LANGUAGE:CXX>:-Wnon-virtual-dtor> $<$<COMPILE_LANGUAGE:CXX>:-Woverloaded-virtual>
                    -Wimplicit-fallthrough)
# The project's own scripts and CI turn warnings into errors. Other builds (a packager's
# Release build, another compiler version) keep them as warnings: an optimiser's false
# positive must not stop a build that is otherwise sound.
option(DERVALON_WERROR "Treat warnings as errors" OFF)
if(DERVALON_WERROR)
  add_compile_options(-Werror)
endif()
