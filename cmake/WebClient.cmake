# The browser client: plain files of web/, copied into the default web-app folder ("static" of
# the working folder, which is the program's own folder for scripts/run and the service).

file(GLOB_RECURSE OW_WEB_FILES CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/web/*")
set(OW_WEB_APP_DIR "${PROJECT_BINARY_DIR}/static")

# The client's own version, which the server's "webClientVersion" setting must name.
file(READ "${PROJECT_SOURCE_DIR}/web/js/version.js" OW_WEB_VERSION_JS)
set(OW_WEB_CLIENT_VERSION "")
if(OW_WEB_VERSION_JS MATCHES "export const clientVersion = '([^']+)'")
  set(OW_WEB_CLIENT_VERSION "${CMAKE_MATCH_1}")
endif()
if(OW_WEB_CLIENT_VERSION STREQUAL "")
  message(FATAL_ERROR "web/js/version.js names no clientVersion")
endif()

# Copied whole each time, so that a file removed from web/ does not linger in static/.
add_custom_command(
  OUTPUT "${PROJECT_BINARY_DIR}/static.stamp"
  COMMAND "${CMAKE_COMMAND}" -E rm -rf "${OW_WEB_APP_DIR}"
  COMMAND "${CMAKE_COMMAND}" -E copy_directory "${PROJECT_SOURCE_DIR}/web" "${OW_WEB_APP_DIR}"
  COMMAND "${CMAKE_COMMAND}" -E touch "${PROJECT_BINARY_DIR}/static.stamp"
  DEPENDS ${OW_WEB_FILES}
  COMMENT "Copying the web client into static/"
  VERBATIM)
add_custom_target(ow_web_client ALL DEPENDS "${PROJECT_BINARY_DIR}/static.stamp")
# scripts/run builds the program target alone; the client comes with it.
add_dependencies(OrdanawebServer ow_web_client)
