# SPDX-License-Identifier: MIT
# A static 64-bit ARM Linux program against musl (Debian:
# g++-aarch64-linux-gnu, and musl-dev:arm64 after dpkg --add-architecture
# arm64). Being static, it runs under qemu-user with no root of libraries.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(TOOLCHAIN_PREFIX aarch64-linux-gnu)
set(MUSL_TRIPLE aarch64-linux-musl)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/musl-static-pie.cmake)
