# SPDX-License-Identifier: MIT
# Read by cpack for each generator it runs.

# A .zip stores local times; in UTC they are the same wherever it is made.
set(ENV{TZ} UTC)

# A cross build whose Debian architecture is not known makes no .deb.
if(CPACK_GENERATOR STREQUAL "DEB" AND CPACK_TOLVARIN_NO_DEB)
  message(FATAL_ERROR "No .deb: ${CPACK_TOLVARIN_NO_DEB}")
endif()

# The Windows .zip is complete or not made: its README.txt sends users to
# Tolvarin.html, the browser page, which the web leg builds.
if(CPACK_GENERATOR STREQUAL "ZIP" AND DEFINED CPACK_TOLVARIN_WEB_PAGE AND
   NOT EXISTS "${CPACK_TOLVARIN_WEB_PAGE}")
  message(FATAL_ERROR "No .zip: it carries the browser page as Tolvarin.html, and "
    "${CPACK_TOLVARIN_WEB_PAGE} is not there: the build copies it from "
    "${CPACK_TOLVARIN_WEB_SOURCE}. Build that first (cmake --workflow --preset web) and this "
    "build again, or configure with -DTOLVARIN_WEB_PAGE=FILE.")
endif()

# A cross build's dependencies are those of the target's own C library.
if(CPACK_GENERATOR STREQUAL "DEB" AND CPACK_DEBIAN_PACKAGE_ARCHITECTURE)
  set(ENV{DEB_HOST_ARCH} ${CPACK_DEBIAN_PACKAGE_ARCHITECTURE})
endif()

# Every time in the packages is SOURCE_DATE_EPOCH: the one given, else the
# release commit's, from cmake/release-time in a release tarball or from git
# in a clone. So a plain cpack gives the same bytes from either.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  file(STRINGS ${CPACK_TOLVARIN_SOURCE_DIR}/cmake/release-time release_time REGEX "^[0-9]+$")
  set(git_said "")
  if(NOT release_time AND EXISTS ${CPACK_TOLVARIN_SOURCE_DIR}/.git)
    execute_process(COMMAND git -C ${CPACK_TOLVARIN_SOURCE_DIR} log -1 --format=%ct
      OUTPUT_VARIABLE release_time OUTPUT_STRIP_TRAILING_WHITESPACE
      ERROR_VARIABLE git_said ERROR_STRIP_TRAILING_WHITESPACE)
  endif()
  if(release_time)
    set(ENV{SOURCE_DATE_EPOCH} ${release_time})
  elseif(git_said)
    # A clone that git will not read, such as one owned by another user.
    message(WARNING "No release time, as git log failed: ${git_said}\n"
      "The packages carry the time of packing.")
  else()
    message(WARNING "No release time (neither a release tarball nor a git clone): "
      "the packages carry the time of packing")
  endif()
endif()
