# SPDX-License-Identifier: MIT
# A static x86-64 Linux program against musl (Debian: musl-dev), which
# needs nothing but the kernel to run.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(TOOLCHAIN_PREFIX x86_64-linux-gnu)
set(MUSL_TRIPLE x86_64-linux-musl)
include(${CMAKE_CURRENT_LIST_DIR}/musl-static-pie.cmake)
