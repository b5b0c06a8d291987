# SPDX-License-Identifier: MIT
# The record logic for WebAssembly, for the browser page: Debian's clang-14
# and lld-14 for wasm32-wasi, against wasi-libc's headers and libraries
# (wasi-libc, libclang-rt-14-dev-wasm32). Nothing from the build machine's
# own /usr/include, which clang would otherwise search too. The archiver is
# LLVM's (llvm-14): where only clang-14 is installed, without the packages
# it recommends (sbuild, slim images), CMake takes the system's ar, whose
# archives wasm-ld-14 cannot read ("archive has no index").
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR wasm32)
set(CMAKE_CXX_COMPILER clang++-14)
set(CMAKE_AR llvm-ar-14)
set(CMAKE_RANLIB llvm-ranlib-14)
set(CMAKE_CXX_COMPILER_TARGET wasm32-wasi)
set(wasi_include_dir /usr/include/wasm32-wasi)
set(wasi_lib_dir /usr/lib/wasm32-wasi)
if(NOT EXISTS ${wasi_lib_dir}/libc.a)
  message(FATAL_ERROR "no ${wasi_lib_dir}/libc.a: install wasi-libc")
endif()
set(CMAKE_CXX_FLAGS_INIT "-nostdlibinc -isystem ${wasi_include_dir}")
execute_process(COMMAND ${CMAKE_CXX_COMPILER} --target=wasm32-wasi -print-libgcc-file-name
  OUTPUT_VARIABLE wasi_builtins OUTPUT_STRIP_TRAILING_WHITESPACE)
# A module has no entry point: the page calls its exports. The link names
# the C library and the compiler's run-time itself, and passes no
# optimisation level: given one, clang runs binaryen's wasm-opt after
# linking wherever that is installed, and the module's bytes would depend on
# it.
set(CMAKE_CXX_LINK_EXECUTABLE
  "<CMAKE_CXX_COMPILER> --target=wasm32-wasi -fuse-ld=lld -nostdlib -Wl,--no-entry <LINK_FLAGS> <OBJECTS> \
-o <TARGET> <LINK_LIBRARIES> -L${wasi_lib_dir} -lc ${wasi_builtins}")
# The Generic platform resets CMAKE_EXECUTABLE_SUFFIX; the per-language one holds.
set(CMAKE_EXECUTABLE_SUFFIX_CXX .wasm)

# What the project builds for the page.
set(TOLVARIN_WEB ON)

set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
