# SPDX-License-Identifier: MIT
# Read by cpack for each generator it runs.

# A .zip stores local times; in UTC they are the same wherever it is made.
set(ENV{TZ} UTC)

# A cross build's dependencies are those of the target's own C library.
if(CPACK_GENERATOR STREQUAL "DEB" AND CPACK_DEBIAN_PACKAGE_ARCHITECTURE)
  set(ENV{DEB_HOST_ARCH} ${CPACK_DEBIAN_PACKAGE_ARCHITECTURE})
endif()
