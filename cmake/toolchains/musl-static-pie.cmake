# SPDX-License-Identifier: MIT
# Shared by the musl toolchain files, which set TOOLCHAIN_PREFIX (the GNU
# compiler's) and MUSL_TRIPLE (Debian's musl-dev folder names) first.
#
# The program is compiled by GNU g++ against musl's headers alone (no
# libstdc++ header, none of glibc's) and linked as a static PIE: musl's
# rcrt1.o, which relocates the program itself, no interpreter and no needed
# library, and ASLR as for any PIE. Debian's musl-gcc.specs cannot make one
# (it always starts programs with Scrt1.o and asks for musl's dynamic
# loader), and CMake puts its own -pie after the linker flags, so the link
# rule below names every start file and library itself and says -static-pie
# last, where it overrides -pie.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${TOOLCHAIN_PREFIX}-gcc)
set(CMAKE_CXX_COMPILER ${TOOLCHAIN_PREFIX}-g++)

set(musl_include_dir /usr/include/${MUSL_TRIPLE})
set(musl_lib_dir /usr/lib/${MUSL_TRIPLE})
if(NOT EXISTS ${musl_lib_dir}/rcrt1.o)
  message(FATAL_ERROR "no ${musl_lib_dir}/rcrt1.o: install musl-dev for this architecture")
endif()

set(CMAKE_CXX_FLAGS_INIT "-nostdinc -nostdinc++ -isystem ${musl_include_dir} -fPIE")

# The compiler's own start files and run-time support (libgcc.a).
foreach(file crtbeginS.o crtendS.o)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${file}
    OUTPUT_VARIABLE gcc_${file} OUTPUT_STRIP_TRAILING_WHITESPACE)
endforeach()
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-libgcc-file-name
  OUTPUT_VARIABLE gcc_libgcc OUTPUT_STRIP_TRAILING_WHITESPACE)
set(CMAKE_CXX_LINK_EXECUTABLE
  "<CMAKE_CXX_COMPILER> <FLAGS> <CMAKE_CXX_LINK_FLAGS> <LINK_FLAGS> -nostdlib \
${musl_lib_dir}/rcrt1.o ${musl_lib_dir}/crti.o ${gcc_crtbeginS.o} <OBJECTS> -o <TARGET> \
<LINK_LIBRARIES> -L${musl_lib_dir} -Wl,--start-group -lc ${gcc_libgcc} -Wl,--end-group \
${gcc_crtendS.o} ${musl_lib_dir}/crtn.o -static-pie")

# What the project builds and tests differently for such a program.
set(TOLVARIN_STATIC_PIE ON)

set(CMAKE_FIND_ROOT_PATH ${musl_lib_dir})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
