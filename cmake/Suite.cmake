# add_suite_program(<name> DESCRIPTION <text> SOURCES <files...> [LIBS <libs...>] [DEFINES <defs...>])
# A 32-bit GUI program named exactly <name>.exe, with the common-controls 6 manifest
# and a version resource.
function(add_suite_program name)
  cmake_parse_arguments(P "" "DESCRIPTION" "SOURCES;LIBS;DEFINES;RESOURCES" ${ARGN})
  set(PROGRAM_NAME ${name})
  set(PROGRAM_DESCRIPTION "${P_DESCRIPTION}")
  set(PROGRAM_MANIFEST ${CMAKE_SOURCE_DIR}/cmake/program.manifest)
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${name}_program.rc)
  configure_file(${CMAKE_SOURCE_DIR}/cmake/program.rc.in ${rc} @ONLY)
  add_executable(${name} WIN32 ${P_SOURCES} ${rc} ${P_RESOURCES})
  target_link_options(${name} PRIVATE -municode)
  target_compile_definitions(${name} PRIVATE ${P_DEFINES})
  target_link_libraries(${name} PRIVATE suite_common ${P_LIBS})
  set_target_properties(${name} PROPERTIES OUTPUT_NAME ${name} RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
endfunction()

# add_suite_test(<name> PREFIX <wine prefix name> SOURCES <files...> [LIBS ...] [ENV VAR=value...]
#                [DEPENDS <programs...>])
# A GoogleTest executable run under Wine by ctest. Tests that share a prefix never run
# at the same time (their programs would see each other's windows and named objects).
# ENV LANG=zh_CN.UTF-8 runs the test in that locale (code page 936); without it, C.UTF-8.
function(add_suite_test name)
  cmake_parse_arguments(T "" "PREFIX" "SOURCES;LIBS;ENV;DEPENDS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_options(${name} PRIVATE -municode)
  target_link_libraries(${name} PRIVATE suite_testing ${T_LIBS})
  # Failures show wide strings as text; every file of a test must see the same printer.
  target_compile_options(${name} PRIVATE -include ${CMAKE_SOURCE_DIR}/common/testing/printing.h)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
  if(T_DEPENDS)
    add_dependencies(${name} ${T_DEPENDS})
  endif()
  # Every test runs in a locale of its own choosing, never the caller's: the one its LC_ALL
  # or LANG names, C.UTF-8 (code page 1252, UTF-8 file names) otherwise. wine-test.sh
  # clears every other locale variable.
  set(locale C.UTF-8)
  foreach(variable LANG LC_ALL)
    foreach(entry ${T_ENV})
      if(entry MATCHES "^${variable}=(.+)")
        set(locale ${CMAKE_MATCH_1})
      endif()
    endforeach()
  endforeach()
  add_test(NAME ${name} COMMAND ${CMAKE_SOURCE_DIR}/scripts/wine-test.sh ${T_PREFIX} $<TARGET_FILE:${name}>)
  set_tests_properties(${name} PROPERTIES RESOURCE_LOCK wine-${T_PREFIX} TIMEOUT 600
                       ENVIRONMENT "WINE_BUILD_DIR=${CMAKE_BINARY_DIR};SUITE_LOCALE=${locale};${T_ENV}")
endfunction()

# add_suite_demo(<subsystem folder name> SOURCES <files...> [DEPENDS <programs...>])
# The program that scripts/run.sh starts for a subsystem: it starts the subsystem's
# programs side by side and drives a short exchange, then leaves them running.
function(add_suite_demo subsystem)
  cmake_parse_arguments(D "" "" "SOURCES;LIBS;DEPENDS" ${ARGN})
  set(name ${subsystem}-demo)
  add_executable(${name} ${D_SOURCES})
  target_link_options(${name} PRIVATE -municode)
  target_link_libraries(${name} PRIVATE suite_automation ${D_LIBS})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
  if(D_DEPENDS)
    add_dependencies(${name} ${D_DEPENDS})
  endif()
endfunction()
