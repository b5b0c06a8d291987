# SPDX-License-Identifier: MIT
# Fails unless every source, script and CMake file of the tree in SOURCE_DIR
# carries "SPDX-License-Identifier: MIT" in its first two lines (the second
# where the first is a #! line or an XML declaration). The changelog template
# is data in Debian's changelog format, and the page tests' npm package and
# lock files are JSON: neither format has comments (package.json names the
# licence in its own field); the page's screenshots are images.
file(GLOB_RECURSE files RELATIVE ${SOURCE_DIR}
  ${SOURCE_DIR}/src/* ${SOURCE_DIR}/tests/* ${SOURCE_DIR}/windows/*.bat ${SOURCE_DIR}/cmake/* ${SOURCE_DIR}/bench/* ${SOURCE_DIR}/release/*
  ${SOURCE_DIR}/.ci/* ${SOURCE_DIR}/web/*)
list(APPEND files CMakeLists.txt Tolvarin.1.in .clang-format .clang-tidy)
list(REMOVE_ITEM files cmake/changelog.in tests/support/package.json
  tests/support/package-lock.json)
list(FILTER files EXCLUDE REGEX "^bench/screenshots/.*\\.png$")
set(missing "")
foreach(file IN LISTS files)
  file(STRINGS ${SOURCE_DIR}/${file} head LIMIT_COUNT 2)
  if(NOT head MATCHES "SPDX-License-Identifier: MIT")
    string(APPEND missing "\n  ${file}")
  endif()
endforeach()
if(missing)
  message(FATAL_ERROR "no SPDX-License-Identifier: MIT line in:${missing}")
endif()
