# GoogleTest for the tests: an installed package when there is one for this toolchain
# (MSYS2's mingw-w64-i686-gtest, vcpkg), else built from its sources with the suite.
set(GTEST_SOURCE_DIR "/usr/src/googletest" CACHE PATH
    "GoogleTest sources, built with the suite when find_package(GTest) finds no package")
find_package(GTest QUIET)
if(GTest_FOUND)
  message(STATUS "GoogleTest: the installed package")
elseif(EXISTS "${GTEST_SOURCE_DIR}/CMakeLists.txt")
  message(STATUS "GoogleTest: built from ${GTEST_SOURCE_DIR}")
  # The tests run one thread; mingw-w64's gtest would otherwise want pthreads.
  set(gtest_disable_pthreads ON CACHE BOOL "" FORCE)
  # Same C runtime as the programs (static, see CMAKE_MSVC_RUNTIME_LIBRARY).
  set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  add_subdirectory("${GTEST_SOURCE_DIR}" "${CMAKE_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL)
  if(NOT MSVC)
    # Its code is not ours to keep free of our extra warnings.
    target_compile_options(gtest PRIVATE -w)
  endif()
else()
  message(FATAL_ERROR "GoogleTest not found: install a package for this toolchain, set GTEST_SOURCE_DIR "
                      "to its sources, or configure with -DSUITE_BUILD_TESTS=OFF")
endif()
