# Application identity, kept in one place. Everything else is derived from the
# vendor's workspace host, which is a build-time setting.
set(DERVALON_WORKSPACE_HOST "workspace.kelo.app" CACHE STRING "Host name of the vendor's web workspace")
set(DERVALON_PRODUCT_NAME "DERVALON")
set(DERVALON_VENDOR "kelo")
set(DERVALON_VERSION "${PROJECT_VERSION}")
# The day this version was released (ISO 8601), for the AppStream release and the
# package's changelog.
set(DERVALON_RELEASE_DATE "2026-12-15")

if(NOT DERVALON_WORKSPACE_HOST MATCHES "^[a-z0-9]([a-z0-9-]*[a-z0-9])?(\\.[a-z0-9]([a-z0-9-]*[a-z0-9])?)+$")
  message(FATAL_ERROR "DERVALON_WORKSPACE_HOST must be a lower-case DNS name, got '${DERVALON_WORKSPACE_HOST}'")
endif()

# The identifier is the host's labels in reverse order: workspace.kelo.app -> app.kelo.workspace.
string(REPLACE "." ";" _dervalon_labels "${DERVALON_WORKSPACE_HOST}")
list(REVERSE _dervalon_labels)
list(JOIN _dervalon_labels "." DERVALON_IDENTIFIER)

set(DERVALON_WORKSPACE_URL "https://${DERVALON_WORKSPACE_HOST}")
set(DERVALON_WORKSPACE_ORIGIN "https://${DERVALON_WORKSPACE_HOST}")
set(DERVALON_WORKSPACE_API_ORIGIN "https://api.${DERVALON_WORKSPACE_HOST}")

configure_file(${CMAKE_CURRENT_LIST_DIR}/identity.hpp.in
               ${CMAKE_BINARY_DIR}/generated/dervalon/identity.hpp @ONLY)

add_library(dervalon_identity INTERFACE)
target_include_directories(dervalon_identity INTERFACE ${CMAKE_BINARY_DIR}/generated)
