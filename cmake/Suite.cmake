# The subsystems and their programs, from subsystems.txt (one line a folder and its
# programs): SUITE_ALL_SUBSYSTEMS and SUITE_ALL_PROGRAMS.
file(STRINGS ${CMAKE_SOURCE_DIR}/subsystems.txt suite_subsystem_lines REGEX "^[^#]")
set(SUITE_ALL_SUBSYSTEMS)
set(SUITE_ALL_PROGRAMS)
foreach(line ${suite_subsystem_lines})
  string(REGEX MATCHALL "[^ \t]+" words "${line}")
  list(POP_FRONT words folder)
  list(APPEND SUITE_ALL_SUBSYSTEMS ${folder})
  list(APPEND SUITE_ALL_PROGRAMS ${words})
endforeach()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/subsystems.txt)

# The programs' manifest, for the build's architecture.
configure_file(${CMAKE_SOURCE_DIR}/cmake/program.manifest ${CMAKE_BINARY_DIR}/program.manifest @ONLY)

# add_suite_program(<name> DESCRIPTION <text> SOURCES <files...> [LIBS <libs...>] [DEFINES <defs...>]
#                   [RESOURCES <files...>] [MANIFEST <file>] [NO_INSTALL])
# A 32-bit GUI program named exactly <name>.exe, with a manifest (cmake/program.manifest
# unless MANIFEST names another) and a version resource, stripped of its symbols. It is
# installed (and packed) into the folder of its subsystem unless NO_INSTALL is given.
function(add_suite_program name)
  cmake_parse_arguments(P "NO_INSTALL" "DESCRIPTION;MANIFEST" "SOURCES;LIBS;DEFINES;RESOURCES" ${ARGN})
  set(PROGRAM_NAME ${name})
  set(PROGRAM_DESCRIPTION "${P_DESCRIPTION}")
  if(P_MANIFEST)
    get_filename_component(PROGRAM_MANIFEST "${P_MANIFEST}" ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  else()
    set(PROGRAM_MANIFEST ${CMAKE_BINARY_DIR}/program.manifest)
  endif()
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${name}_program.rc)
  configure_file(${CMAKE_SOURCE_DIR}/cmake/program.rc.in ${rc} @ONLY)
  # The manifest is read by the resource compiler: a change to it rebuilds the resource.
  set_source_files_properties(${rc} PROPERTIES OBJECT_DEPENDS ${PROGRAM_MANIFEST})
  add_executable(${name} WIN32 ${P_SOURCES} ${rc} ${P_RESOURCES})
  suite_unicode_entry(${name})
  # A 2 MB stack whatever the linker's default (GNU ld gives 2 MB, lld and MSVC 1 MB): under
  # Wine a sent message's data lands just below the receiving thread's stack pointer, so the
  # stack bounds the sent messages a program can take, and a 1 MB stack refuses a
  # 1 M-character WM_SETTEXT that a 2 MB one shows. (A program whose heap grows up to its
  # stack, as object passing's does with COM, asks for more in its own folder.)
  if(MSVC)
    target_link_options(${name} PRIVATE /STACK:2097152)
  else()
    target_link_options(${name} PRIVATE -s -Wl,--stack,2097152)
  endif()
  target_compile_definitions(${name} PRIVATE ${P_DEFINES})
  target_link_libraries(${name} PRIVATE suite_common ${P_LIBS})
  set_target_properties(${name} PROPERTIES OUTPUT_NAME ${name} RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
  if(NOT P_NO_INSTALL)
    file(RELATIVE_PATH folder ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
    install(TARGETS ${name} RUNTIME DESTINATION ${folder})
  endif()
endfunction()

# wWinMain and wmain: MSVC picks the entry from the function; mingw-w64 needs -municode.
function(suite_unicode_entry target)
  if(NOT MSVC)
    target_link_options(${target} PRIVATE -municode)
  endif()
endfunction()

# A mixed run pairs the programs of this build with those of the build of the other bitness:
# SUITE_PARTNER_BIN names that build's bin folder (scripts/test.sh sets it with SUITE_MIX=1).
set(SUITE_PARTNER_BIN "" CACHE PATH "The bin folder of the build of the other bitness, for the mixed pairs")

# add_suite_test(<name> PREFIX <wine prefix name> SOURCES <files...> [LIBS ...] [ENV VAR=value...]
#                [DEPENDS <programs...>] [RUNNER <script>] [SHARDS <n>] [COST <seconds>])
# A GoogleTest executable run under Wine by ctest (nothing when SUITE_BUILD_TESTS is off),
# through scripts/wine-test.sh or a RUNNER script that takes the same arguments.
# Tests that share a prefix never run at the same time (their programs would see each
# other's windows and named objects).
# ENV LANG=zh_CN.UTF-8 runs the test in that locale (code page 936); without it, C.UTF-8.
# With SUITE_PARTNER_BIN set, a test that starts programs of the suite or the hostile peer
# (DEPENDS names one) also gets the entry <name>_mixed, labelled mixed, which runs only its
# mixed-pair cases (*MixedPair*) with the partner build named to it, in a prefix of its own.
# One whose ENV picks its cases (GTEST_FILTER without a leading -) runs a part of another's
# and gets none, and so does one with a RUNNER of its own, which does more than run cases.
# SHARDS n splits a long executable into n ctest entries, <name>_1_of_n and on, each with a
# share of the cases (GoogleTest's sharding) in a prefix of its own, so they run side by side.
# COST s says that each entry takes about s seconds on a busy machine: where ctest has no
# record of an earlier run (a fresh clone) it starts the longest first, so that the run
# is not left waiting on one that started last.
function(add_suite_test name)
  if(NOT SUITE_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "" "PREFIX;RUNNER;SHARDS;COST" "SOURCES;LIBS;ENV;DEPENDS" ${ARGN})
  set(cost)
  if(T_COST)
    set(cost COST ${T_COST})
  endif()
  set(own_runner ${T_RUNNER})
  if(NOT T_RUNNER)
    set(T_RUNNER ${CMAKE_SOURCE_DIR}/scripts/wine-test.sh)
  endif()
  add_executable(${name} ${T_SOURCES})
  suite_unicode_entry(${name})
  target_link_libraries(${name} PRIVATE suite_testing ${T_LIBS})
  # Failures show wide strings as text; every file of a test must see the same printer.
  if(MSVC)
    target_compile_options(${name} PRIVATE /FI${CMAKE_SOURCE_DIR}/common/testing/printing.h)
  else()
    target_compile_options(${name} PRIVATE -include ${CMAKE_SOURCE_DIR}/common/testing/printing.h)
  endif()
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
  if(T_DEPENDS)
    add_dependencies(${name} ${T_DEPENDS})
  endif()
  set(mixed FALSE)
  if(SUITE_PARTNER_BIN AND NOT own_runner)
    foreach(program ${T_DEPENDS})
      if(program IN_LIST SUITE_ALL_PROGRAMS OR program STREQUAL attacker)
        set(mixed TRUE)
      endif()
    endforeach()
    set(mixed_env)
    foreach(entry ${T_ENV})
      if(entry MATCHES "^GTEST_FILTER=[^-]")
        set(mixed FALSE)
      elseif(NOT entry MATCHES "^GTEST_FILTER=")
        list(APPEND mixed_env ${entry})
      endif()
    endforeach()
    list(APPEND mixed_env GTEST_FILTER=*MixedPair* SUITE_PARTNER_BIN=${SUITE_PARTNER_BIN})
  endif()
  if(CMAKE_HOST_WIN32)
    # On Windows every test runs on the one desktop and session: one at a time.
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES RESOURCE_LOCK desktop TIMEOUT 600 ENVIRONMENT "${T_ENV}")
    if(mixed)
      add_test(NAME ${name}_mixed COMMAND ${name})
      set_tests_properties(${name}_mixed PROPERTIES LABELS mixed RESOURCE_LOCK desktop TIMEOUT 600
                           ENVIRONMENT "${mixed_env}")
    endif()
  else()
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
    set(environment "WINE_BUILD_DIR=${CMAKE_BINARY_DIR};SUITE_LOCALE=${locale};${T_ENV}")
    if(mixed)
      add_test(NAME ${name}_mixed COMMAND ${T_RUNNER} ${T_PREFIX}-mixed $<TARGET_FILE:${name}>)
      set_tests_properties(${name}_mixed PROPERTIES LABELS mixed RESOURCE_LOCK wine-${T_PREFIX}-mixed TIMEOUT 600
                           ENVIRONMENT "WINE_BUILD_DIR=${CMAKE_BINARY_DIR};SUITE_LOCALE=${locale};${mixed_env}")
    endif()
    if(NOT T_SHARDS)
      add_test(NAME ${name} COMMAND ${T_RUNNER} ${T_PREFIX} $<TARGET_FILE:${name}>)
      set_tests_properties(${name} PROPERTIES RESOURCE_LOCK wine-${T_PREFIX} TIMEOUT 600 ${cost}
                           ENVIRONMENT "${environment}")
    else()
      math(EXPR last "${T_SHARDS} - 1")
      foreach(index RANGE ${last})
        math(EXPR number "${index} + 1")
        set(shard ${name}_${number}_of_${T_SHARDS})
        add_test(NAME ${shard} COMMAND ${T_RUNNER} ${T_PREFIX}-${number} $<TARGET_FILE:${name}>)
        set_tests_properties(${shard} PROPERTIES RESOURCE_LOCK wine-${T_PREFIX}-${number} TIMEOUT 600 ${cost}
                             ENVIRONMENT "${environment};GTEST_TOTAL_SHARDS=${T_SHARDS};GTEST_SHARD_INDEX=${index}")
      endforeach()
    endif()
  endif()
endfunction()

# add_suite_demo(<subsystem folder name> SOURCES <files...> [DEPENDS <programs...>])
# The program that scripts/run.sh starts for a subsystem: it starts the subsystem's
# programs side by side and drives a short exchange, then leaves them running. Demos
# use the test library's desktop automation but not GoogleTest.
function(add_suite_demo subsystem)
  cmake_parse_arguments(D "" "" "SOURCES;LIBS;DEPENDS" ${ARGN})
  set(name ${subsystem}-demo)
  add_executable(${name} ${D_SOURCES})
  suite_unicode_entry(${name})
  target_link_libraries(${name} PRIVATE suite_automation ${D_LIBS})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
  if(D_DEPENDS)
    add_dependencies(${name} ${D_DEPENDS})
  endif()
endfunction()
