# Warnings are on for every target of this project and must stay clean.
add_compile_options(-Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion
                    $<$<COMPILE_LANGUAGE:CXX>:-Wnon-virtual-dtor> $<$<COMPILE_LANGUAGE:CXX>:-Woverloaded-virtual>
                    -Wimplicit-fallthrough)
option(DERVALON_WERROR "Treat warnings as errors" ON)
if(DERVALON_WERROR)
  add_compile_options(-Werror)
endif()
