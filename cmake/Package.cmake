# What a Windows user downloads: the fourteen programs, each in its subsystem's folder
# beside that folder's README, the suite's README and the LICENSE, with the guide and
# the pictures the READMEs show, in one ZIP (scripts/package.sh makes it:
# dist/ipc-suite-<version>-win32.zip).
install(FILES README.md LICENSE DESTINATION .)
install(FILES docs/techniques.md docs/benchmarks.md docs/benchmarks.png DESTINATION docs)
install(FILES docs/screenshots/room-chat-144dpi.png DESTINATION docs/screenshots)
foreach(subsystem ${SUITE_ALL_SUBSYSTEMS})
  # The suite's README shows every subsystem's screenshot, built here or not.
  install(FILES docs/screenshots/${subsystem}.png DESTINATION docs/screenshots)
  if(subsystem IN_LIST all_subsystems)
    install(FILES ${subsystem}/README.md DESTINATION ${subsystem})
  endif()
endforeach()

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME ipc-suite)
set(CPACK_PACKAGE_VENDOR "The IPC Suite authors")
set(CPACK_PACKAGE_FILE_NAME ${SUITE_PACKAGE_NAME})
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_SOURCE_DIR}/LICENSE)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_VERBATIM_VARIABLES ON)
include(CPack)
