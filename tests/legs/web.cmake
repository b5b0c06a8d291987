# SPDX-License-Identifier: MIT
# The browser page, in Debian's Chromium driven by playwright-core (pinned in
# tests/support/package.json and package-lock.json, installed with npm ci
# into the build tree by the web.npm_ci fixture, with axe-core): the
# black-box table's file cases through the file picker and through a real
# drag and drop, compared byte for byte with what the table says Tolvarin
# prints, through the page's table and both of its downloads; folders by
# picker and by drop, sort, filters and compare, a newer choice over an
# older one, Cancel, files that vanish or change, awkward names, 2,000 files,
# accessibility; no request; the policy in force. The same page in Debian's
# Firefox and WebKitGTK (web.firefox.CASE, web.webkit.CASE): the same cases
# of check_page.js through drivers with the same calls (engine_drivers.js),
# but those that only Chromium's driver can run.
# The copy for a web host, from its zip, served over http://127.0.0.1 by the
# test itself (check_web_app.js): installable, offline, updated, given files
# by a share and by a launch, served wrongly, and as a phone by touch.
# The node taken meets every engines.node of the lock (Debian 12's own, 18,
# does); an older one is passed over with the reason.
tolvarin_find_test_tool(NODE node nodejs "each page test"
  CHECK ${TOLVARIN_CHECKS}/check_node_engines.js ${TOLVARIN_TEST_SUPPORT}/package-lock.json)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${TOLVARIN_TEST_SUPPORT}/package-lock.json ${TOLVARIN_CHECKS}/check_node_engines.js)
if(NODE)
  # The ranges that check reads, on a table of its own.
  add_test(NAME web.node_engines COMMAND ${NODE} ${TOLVARIN_CHECKS}/check_node_engines.js --test)
endif()
tolvarin_find_test_tool(NPM npm npm "each page test")
find_program(CHROMIUM chromium PATHS /usr/lib/chromium NO_DEFAULT_PATH)
if(NOT CHROMIUM)
  tolvarin_tests_left_out("the page tests need Debian's /usr/lib/chromium/chromium" chromium)
endif()
# The page's CSV of each folder case is compared with tolvarin-table's: this
# build makes its own, for the build machine, from the same sources in a
# native build of its own (native-table/, without its tests), so that the
# web leg needs no other leg's build folder (only g++, in its row of
# cmake/legs.txt). The default build command keeps make's job server.
include(ExternalProject)
set(native_table_dir ${CMAKE_CURRENT_BINARY_DIR}/native-table)
ExternalProject_Add(native_table
  SOURCE_DIR ${PROJECT_SOURCE_DIR}
  BINARY_DIR ${native_table_dir}
  PREFIX ${native_table_dir}/external
  CMAKE_ARGS -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE} -DBUILD_TESTING=OFF
    -DTOLVARIN_WERROR=${TOLVARIN_WERROR} -DTOLVARIN_LEG=native-table
  INSTALL_COMMAND ""
  BUILD_ALWAYS ON
  BUILD_BYPRODUCTS ${native_table_dir}/tolvarin-table)
set(TOLVARIN_TABLE_PROGRAM ${native_table_dir}/tolvarin-table)
if(NODE AND NPM AND CHROMIUM AND Python3_Interpreter_FOUND)
  set(npm_dir ${CMAKE_CURRENT_BINARY_DIR}/npm)
  file(MAKE_DIRECTORY ${npm_dir})
  foreach(file package.json package-lock.json)
    configure_file(${TOLVARIN_TEST_SUPPORT}/${file} ${npm_dir}/${file} COPYONLY)
  endforeach()
  # Skipped, like the cases after it, where the npm registry is out of reach.
  add_test(NAME web.npm_ci COMMAND ${NODE} ${TOLVARIN_CHECKS}/check_page.js --install ${npm_dir})
  set_tests_properties(web.npm_ci PROPERTIES FIXTURES_SETUP npm)
  tolvarin_may_skip(web.npm_ci)

  # The page's cases in Chromium: web.CASE.
  execute_process(COMMAND ${NODE} ${TOLVARIN_CHECKS}/check_page.js --list --engine chromium
    OUTPUT_VARIABLE page_cases RESULT_VARIABLE listed OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT listed EQUAL 0)
    message(FATAL_ERROR "cannot list the page's test cases")
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
    ${TOLVARIN_CHECKS}/check_page.js ${TOLVARIN_TEST_SUPPORT}/engine_drivers.js ${TOLVARIN_TEST_SUPPORT}/page_expected.js)
  string(REPLACE "\n" ";" page_cases "${page_cases}")
  foreach(case IN LISTS page_cases)
    add_test(NAME web.${case}
      COMMAND ${NODE} ${TOLVARIN_CHECKS}/check_page.js --engine chromium --page ${TOLVARIN_PAGE}
        --chromium ${CHROMIUM} --npm-dir ${npm_dir} --python ${Python3_EXECUTABLE}
        --blackbox ${TOLVARIN_BLACKBOX} --folder-cases ${TOLVARIN_TEST_SUPPORT}/folder_cases.py
        --table-program ${TOLVARIN_TABLE_PROGRAM} --case ${case})
    set_tests_properties(web.${case} PROPERTIES FIXTURES_REQUIRED npm)
    tolvarin_may_skip(web.${case})
  endforeach()

  execute_process(COMMAND ${NODE} ${TOLVARIN_CHECKS}/check_web_app.js --list
    OUTPUT_VARIABLE app_cases RESULT_VARIABLE listed OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT listed EQUAL 0)
    message(FATAL_ERROR "cannot list the web copy's test cases")
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${TOLVARIN_CHECKS}/check_web_app.js)
  string(REPLACE "\n" ";" app_cases "${app_cases}")
  foreach(case IN LISTS app_cases)
    add_test(NAME web.app.${case}
      COMMAND ${NODE} ${TOLVARIN_CHECKS}/check_web_app.js --zip ${TOLVARIN_WEB_ZIP} --page ${TOLVARIN_PAGE}
        --chromium ${CHROMIUM} --npm-dir ${npm_dir} --python ${Python3_EXECUTABLE}
        --blackbox ${TOLVARIN_BLACKBOX} --make-page ${PROJECT_SOURCE_DIR}/web/make_page.py
        --worker-template ${PROJECT_SOURCE_DIR}/web/sw.js --case ${case})
    set_tests_properties(web.app.${case} PROPERTIES FIXTURES_REQUIRED npm)
    tolvarin_may_skip(web.app.${case})
  endforeach()
endif()

# Firefox speaks WebDriver BiDi itself (through ws, from the same lock);
# WebKitGTK's MiniBrowser, from the library that webkit2gtk-driver needs, is
# driven by WebKitWebDriver on an Xvfb display that each test starts.
find_program(FIREFOX firefox-esr)
if(NOT FIREFOX)
  tolvarin_tests_left_out("the page tests in Firefox need Debian's firefox-esr" firefox-esr)
endif()
find_program(WEBKIT_DRIVER WebKitWebDriver)
file(GLOB minibrowser_dirs LIST_DIRECTORIES true /usr/lib/*/webkit2gtk-4.1)
find_program(MINIBROWSER MiniBrowser PATHS ${minibrowser_dirs} NO_DEFAULT_PATH)
if(NOT WEBKIT_DRIVER OR NOT MINIBROWSER)
  tolvarin_tests_left_out("the page tests in WebKit need WebKitWebDriver and MiniBrowser" webkit2gtk-driver)
endif()
find_program(XVFB Xvfb)
if(NOT XVFB)
  tolvarin_tests_left_out("the page tests in WebKit need Xvfb" xvfb)
endif()
if(NODE AND NPM AND CHROMIUM AND Python3_Interpreter_FOUND)
  set(engines "")
  if(FIREFOX)
    list(APPEND engines firefox)
  endif()
  if(WEBKIT_DRIVER AND MINIBROWSER AND XVFB)
    list(APPEND engines webkit)
  endif()
  # The same cases in the other engines, but those of Chromium's own:
  # web.ENGINE.CASE.
  foreach(engine IN LISTS engines)
    execute_process(COMMAND ${NODE} ${TOLVARIN_CHECKS}/check_page.js --list --engine ${engine}
      OUTPUT_VARIABLE engine_cases RESULT_VARIABLE listed OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT listed EQUAL 0)
      message(FATAL_ERROR "cannot list the page's test cases in ${engine}")
    endif()
    string(REPLACE "\n" ";" engine_cases "${engine_cases}")
    foreach(case IN LISTS engine_cases)
      add_test(NAME web.${engine}.${case}
        COMMAND ${NODE} ${TOLVARIN_CHECKS}/check_page.js --engine ${engine} --page ${TOLVARIN_PAGE}
          --firefox ${FIREFOX} --webkit-driver ${WEBKIT_DRIVER} --minibrowser ${MINIBROWSER} --xvfb ${XVFB}
          --npm-dir ${npm_dir} --python ${Python3_EXECUTABLE} --blackbox ${TOLVARIN_BLACKBOX} --case ${case})
      # WebKit's need nothing from npm.
      if(engine STREQUAL "firefox")
        set_tests_properties(web.${engine}.${case} PROPERTIES FIXTURES_REQUIRED npm)
      endif()
      tolvarin_may_skip(web.${engine}.${case})
    endforeach()
  endforeach()
endif()
