# SPDX-License-Identifier: MIT
# Fails unless PROGRAM's dynamic section needs the C library and nothing else
# but the dynamic loader (on aarch64 the stack protector's guard is the
# loader's).
include(${CMAKE_CURRENT_LIST_DIR}/../support/expect.cmake)
find_program(READELF readelf REQUIRED)
run_tool(dynamic ${READELF} -d ${PROGRAM})
string(REGEX MATCHALL "Shared library: \\[[^]]*\\]" needed "${dynamic}")
message(STATUS "${PROGRAM} needs: ${needed}")
expect(dynamic MATCHES "Shared library: " "no dynamic section found")
foreach(library IN LISTS needed)
  expect(library MATCHES "\\[(libc\\.so\\.[0-9]+|ld-linux[-a-z0-9_]*\\.so\\.[0-9]+)\\]"
    "unexpected run-time dependency: ${library}")
endforeach()
expect_done(${PROGRAM})
