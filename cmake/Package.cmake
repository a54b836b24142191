# What a Windows user downloads: one ZIP per bitness (scripts/package.sh makes them:
# dist/ipc-suite-<version>-win32.zip), a course in itself. The programs stand in their
# subsystems' folders beside the sources they are built from, in the same tree as the
# repository, so every link and every file name the READMEs and the guide give is found in
# the zip; WINDOWS.md at the top says how to start each pair by hand and how to build.
install(FILES README.md LICENSE CMakeLists.txt subsystems.txt DESTINATION .)
# The page for Windows, docs/windows.md (which the README links to), is also WINDOWS.md at
# the top, the first file a Windows user sees in the zip.
install(FILES docs/windows.md DESTINATION . RENAME WINDOWS.md)
install(FILES docs/techniques.md docs/windows.md docs/benchmarks.md docs/benchmarks.png docs/CMakeLists.txt
        DESTINATION docs)
install(FILES docs/screenshots/room-chat-144dpi.png docs/screenshots/room-chat-mixed.png
              docs/screenshots/object-passing-mixed.png DESTINATION docs/screenshots)

# suite_install_sources(<folder>): the sources of a folder as the build reads them: code,
# interfaces, CMake files, READMEs and scripts, with its tests; no build output.
function(suite_install_sources folder)
  install(DIRECTORY ${folder}/ DESTINATION ${folder} FILES_MATCHING
          PATTERN "*.cpp" PATTERN "*.h" PATTERN "*.idl" PATTERN "*.rc" PATTERN "*.in" PATTERN "*.manifest"
          PATTERN "*.cmake" PATTERN "CMakeLists.txt" PATTERN "*.md" PATTERN "*.sh" PATTERN "*.py")
endfunction()
# The shared layer and its test library with the attacker, the benchmarks, the build's
# CMake modules, the scripts the guide names and the checks of the guide.
foreach(folder common benchmarks cmake scripts docs/tests)
  suite_install_sources(${folder})
endforeach()
foreach(subsystem ${SUITE_ALL_SUBSYSTEMS})
  # The suite's README shows every subsystem's screenshot, and the guide its diagram, built
  # here or not.
  install(FILES docs/screenshots/${subsystem}.png DESTINATION docs/screenshots)
  install(FILES docs/diagrams/${subsystem}.svg DESTINATION docs/diagrams)
  if(subsystem IN_LIST all_subsystems)
    suite_install_sources(${subsystem})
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
