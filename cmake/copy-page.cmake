# SPDX-License-Identifier: MIT
# cmake -DPAGE=FILE -DCOPY=FILE -P copy-page.cmake: makes COPY the browser
# page that the Windows .zip carries, a copy of PAGE where that is there,
# else none, so that cpack packs the page as it was at the last build.
# Where TOLVARIN_PAGE_STAND_IN is set (the .zip's test, whose cpack builds
# first), a COPY without a PAGE is the test's own, and stays.
if(EXISTS "${PAGE}")
  configure_file("${PAGE}" "${COPY}" COPYONLY)
elseif(NOT DEFINED ENV{TOLVARIN_PAGE_STAND_IN})
  file(REMOVE "${COPY}")
endif()
