# dervalon_build_page(<ui folder>)
#
# Builds the vault page at configure time: `npm ci` from the committed lock file when
# node_modules is missing or older than the lock, then `npm run build`, which type-checks
# and writes <ui folder>/dist (one index.html, one assets/*.js, one assets/*.css). The
# build runs only when dist is missing or older than one of the page's inputs. The inputs
# are configure dependencies, so editing one re-runs CMake (and with it this build) on the
# next `cmake --build`; the embedding step then sees the new files. The page shows the
# project version, passed in DERVALON_VERSION; the top CMakeLists.txt, which sets it, is one
# of the inputs.
function(dervalon_build_page ui_dir)
  find_program(DERVALON_NPM npm)
  if(NOT DERVALON_NPM)
    message(FATAL_ERROR "npm is needed to build the vault page (scripts/deps.sh installs it)")
  endif()

  file(GLOB_RECURSE _sources LIST_DIRECTORIES false CONFIGURE_DEPENDS "${ui_dir}/src/*")
  list(FILTER _sources EXCLUDE REGEX "\\.test\\.ts$")
  set(_inputs ${_sources} "${ui_dir}/index.html" "${ui_dir}/package.json" "${ui_dir}/package-lock.json"
              "${ui_dir}/tsconfig.json" "${ui_dir}/vite.config.ts" "${PROJECT_SOURCE_DIR}/CMakeLists.txt")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_inputs})

  # IS_NEWER_THAN is also true when the second file is missing.
  if("${ui_dir}/package-lock.json" IS_NEWER_THAN "${ui_dir}/node_modules/.package-lock.json")
    message(STATUS "Vault page: npm ci")
    execute_process(
      COMMAND "${DERVALON_NPM}" ci --no-audit --no-fund
      WORKING_DIRECTORY "${ui_dir}"
      RESULT_VARIABLE _result)
    if(NOT _result EQUAL 0)
      message(FATAL_ERROR "Vault page: npm ci failed (${_result})")
    endif()
  endif()

  set(_stale FALSE)
  foreach(_input IN LISTS _inputs)
    if("${_input}" IS_NEWER_THAN "${ui_dir}/dist/index.html")
      set(_stale TRUE)
      break()
    endif()
  endforeach()
  if(_stale)
    message(STATUS "Vault page: npm run build")
    execute_process(
      COMMAND "${CMAKE_COMMAND}" -E env "DERVALON_VERSION=${PROJECT_VERSION}" "${DERVALON_NPM}" run build
      WORKING_DIRECTORY "${ui_dir}"
      RESULT_VARIABLE _result)
    if(NOT _result EQUAL 0)
      message(FATAL_ERROR "Vault page: npm run build failed (${_result})")
    endif()
  endif()
endfunction()
