# Cross toolchain: the same Windows programs built with Clang and linked with GNU ld,
# against mingw-w64's headers and libraries and the C++ library of its posix GCC
# (whose threads come from winpthreads), for the processor and prefix that
# clang-i686.cmake or clang-x86_64.cmake set. A second compiler keeps the code portable.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_C_COMPILER_TARGET ${TOOLCHAIN_PREFIX})
set(CMAKE_CXX_COMPILER_TARGET ${TOOLCHAIN_PREFIX})
set(CMAKE_RC_COMPILER ${TOOLCHAIN_PREFIX}-windres)
set(CMAKE_SYSROOT /usr/${TOOLCHAIN_PREFIX})

# Clang does not recognise Debian's GCC folder names (12-posix), so the C++ library
# and the GCC runtime are named here, from the posix compiler itself.
execute_process(COMMAND ${TOOLCHAIN_PREFIX}-g++-posix -print-libgcc-file-name
                OUTPUT_VARIABLE libgcc OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
get_filename_component(gcc_dir "${libgcc}" DIRECTORY)
set(cxx_include ${gcc_dir}/include/c++)
set(CMAKE_CXX_FLAGS_INIT "-nostdinc++ -isystem ${cxx_include} -isystem ${cxx_include}/${TOOLCHAIN_PREFIX} -isystem ${cxx_include}/backward")
# -B: GCC's crtbegin.o and crtend.o, which register the unwind tables that libgcc's
# unwinder needs; with mingw-w64's own a thrown exception ends the program.
# GNU ld, not lld: GCC puts the unwind tables of libstdc++'s template functions in
# nameless link-once .eh_frame$ sections that lld drops, so an exception out of them
# (a std::string that cannot get its memory) ends the program.
# The compile flags reach the link too, where -nostdinc++ has nothing to do.
# GNU ld reads archives in order: -pthread names winpthreads after libstdc++, which needs it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-fuse-ld=bfd -B${gcc_dir} -L${gcc_dir} -pthread -Wno-unused-command-line-argument")

set(CMAKE_FIND_ROOT_PATH /usr/${TOOLCHAIN_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
