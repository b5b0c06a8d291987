# SPDX-License-Identifier: MIT
# Install rules and packages: a .deb from the native build (and from the
# glibc cross build), a .tar.gz from each static build against musl, a .zip
# from the Windows build. Everything that goes into them is made from
# the sources alone, with no build path, time or umask in it.

# Debian's packages carry the licence in their copyright file and reject a
# second copy in the documentation folder (lintian's extra-license-file).
option(TOLVARIN_INSTALL_LICENSE "Install LICENSE into the documentation folder" ON)

set(TOLVARIN_PACKAGE_CONTACT "The Tolvarin developers <tolvarin@example.org>"
  CACHE STRING "Maintainer of the .deb, as \"Name <address>\"; packagers set their own")

include(GNUInstallDirs)
# The documentation goes under the package's name, which is lower case,
# unless the packager names another folder.
if("$CACHE{CMAKE_INSTALL_DOCDIR}" STREQUAL "")
  set(CMAKE_INSTALL_DOCDIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/tolvarin)
  GNUInstallDirs_get_absolute_install_dir(CMAKE_INSTALL_FULL_DOCDIR CMAKE_INSTALL_DOCDIR DOCDIR)
endif()

# Installed files get fixed modes, whatever the umask; in the packages the
# directories get theirs from cmake/package-modes.cmake.
set(tolvarin_file_permissions OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

# Components: "runtime" is the tool and its documentation; "licence" is
# LICENSE, which the archives and `cmake --install` carry; "debian" is the
# .deb's copyright file and changelog, which Debian asks for in its place.
if(WIN32)
  # One folder for people who double-click: both programs, the page, a sample
  # to drop on Show levels.exe, the batch file, and the Windows users' README
  # (UTF-8 with a byte-order mark, in its source; the build fills in its
  # version) and the licence as .txt files with CR LF line ends, which every
  # Notepad reads.
  set(tolvarin_package_dir ${PROJECT_BINARY_DIR}/package)
  foreach(text windows/README.txt:README.txt LICENSE:LICENSE.txt)
    string(REPLACE ":" ";" text "${text}")
    list(GET text 0 source)
    list(GET text 1 target)
    file(READ ${PROJECT_SOURCE_DIR}/${source} content)
    string(CONFIGURE "${content}" content @ONLY)
    string(REPLACE "\n" "\r\n" content "${content}")
    file(WRITE ${tolvarin_package_dir}/${target} "${content}")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${source})
  endforeach()
  install(TARGETS Tolvarin show_levels tolvarin-table RUNTIME DESTINATION . COMPONENT runtime)
  install(FILES examples/sample.dat windows/levels.bat ${tolvarin_package_dir}/README.txt
    DESTINATION . PERMISSIONS ${tolvarin_file_permissions} COMPONENT runtime)
  install(FILES ${tolvarin_package_dir}/LICENSE.txt DESTINATION .
    PERMISSIONS ${tolvarin_file_permissions} COMPONENT licence)
  # The browser page, as the web leg builds it (the release script builds
  # that leg first). README.txt sends users to it, so cpack makes no .zip
  # without it (cmake/cpack-options.cmake says why). Each build copies it
  # into the package folder, where it is there, and cpack packs that copy:
  # so the .zip's test packs a page of its own where the web leg has not
  # been built, and needs no other leg's folder.
  set(TOLVARIN_WEB_PAGE ${PROJECT_SOURCE_DIR}/build-web/tolvarin-${PROJECT_VERSION}.html
    CACHE FILEPATH "The browser page that the .zip carries as Tolvarin.html")
  set(TOLVARIN_ZIP_PAGE ${tolvarin_package_dir}/Tolvarin.html)
  add_custom_target(zip_page ALL
    COMMAND ${CMAKE_COMMAND} -DPAGE=${TOLVARIN_WEB_PAGE} -DCOPY=${TOLVARIN_ZIP_PAGE}
      -P ${PROJECT_SOURCE_DIR}/cmake/copy-page.cmake
    VERBATIM)
  set(CPACK_TOLVARIN_WEB_PAGE ${TOLVARIN_ZIP_PAGE})
  set(CPACK_TOLVARIN_WEB_SOURCE ${TOLVARIN_WEB_PAGE})
  install(FILES ${TOLVARIN_ZIP_PAGE} DESTINATION . OPTIONAL
    PERMISSIONS ${tolvarin_file_permissions} COMPONENT runtime)
  if(NOT EXISTS ${TOLVARIN_WEB_PAGE} AND NOT EXISTS ${TOLVARIN_ZIP_PAGE})
    message(STATUS "No .zip from cpack until the browser page is there: ${TOLVARIN_WEB_PAGE} "
      "(cmake --workflow --preset web builds it; -DTOLVARIN_WEB_PAGE=FILE names another)")
  endif()
else()
  set(tolvarin_docdir ${CMAKE_INSTALL_DOCDIR})
  set(tolvarin_package_dir ${PROJECT_BINARY_DIR}/package)
  find_program(GZIP gzip REQUIRED)

  # Debian's copyright file in its machine-readable format, from LICENSE
  # (Debian calls the MIT licence "Expat").
  string(REPLACE "\n\n" "\n.\n" licence_body "${TOLVARIN_LICENCE_TERMS}")
  string(REPLACE "\n" "\n " licence_body " ${licence_body}")
  file(CONFIGURE OUTPUT ${tolvarin_package_dir}/copyright CONTENT
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: Tolvarin

Files: *
Copyright: ${TOLVARIN_COPYRIGHT_HOLDER}
License: Expat
${licence_body}
")

  configure_file(cmake/changelog.in ${tolvarin_package_dir}/changelog @ONLY)

  # The manual page, which names the project's version and its date, the
  # date of the version's entry in NEWS.md ("## 1.1.0 (2026-12-19)").
  file(READ ${PROJECT_SOURCE_DIR}/NEWS.md news)
  string(REPLACE "." "\\." version_pattern "${PROJECT_VERSION}")
  if(NOT news MATCHES "\n## ${version_pattern} \\(([0-9]+-[0-9]+-[0-9]+)\\)")
    message(FATAL_ERROR "NEWS.md has no entry \"## ${PROJECT_VERSION} (YYYY-MM-DD)\": "
      "the manual page takes its date from there")
  endif()
  set(TOLVARIN_RELEASE_DATE ${CMAKE_MATCH_1})
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/NEWS.md)
  set(TOLVARIN_MANUAL_PAGE ${tolvarin_package_dir}/Tolvarin.1)
  configure_file(Tolvarin.1.in ${TOLVARIN_MANUAL_PAGE} @ONLY)

  set(TOLVARIN_TABLE_MANUAL_PAGE ${tolvarin_package_dir}/tolvarin-table.1)
  configure_file(tolvarin-table.1.in ${TOLVARIN_TABLE_MANUAL_PAGE} @ONLY)

  # gzip -9n: best compression, and no file name or time in the header.
  set(manual_gz ${tolvarin_package_dir}/Tolvarin.1.gz)
  set(table_manual_gz ${tolvarin_package_dir}/tolvarin-table.1.gz)
  set(changelog_gz ${tolvarin_package_dir}/changelog.gz)
  add_custom_command(OUTPUT ${manual_gz}
    COMMAND ${GZIP} -9nkf ${TOLVARIN_MANUAL_PAGE}
    DEPENDS ${TOLVARIN_MANUAL_PAGE} VERBATIM)
  add_custom_command(OUTPUT ${table_manual_gz}
    COMMAND ${GZIP} -9nkf ${TOLVARIN_TABLE_MANUAL_PAGE}
    DEPENDS ${TOLVARIN_TABLE_MANUAL_PAGE} VERBATIM)
  add_custom_command(OUTPUT ${changelog_gz}
    COMMAND ${GZIP} -9nkf ${tolvarin_package_dir}/changelog
    DEPENDS ${tolvarin_package_dir}/changelog VERBATIM)
  add_custom_target(tolvarin_package_files ALL DEPENDS ${manual_gz} ${table_manual_gz}
    ${changelog_gz})

  # The command and its manual page in lower case too, as the package is
  # named: relative symbolic links beside them.
  file(CREATE_LINK Tolvarin ${tolvarin_package_dir}/tolvarin SYMBOLIC)
  file(CREATE_LINK Tolvarin.1.gz ${tolvarin_package_dir}/tolvarin.1.gz SYMBOLIC)

  install(TARGETS Tolvarin tolvarin-table RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
    COMPONENT runtime)
  install(FILES ${tolvarin_package_dir}/tolvarin DESTINATION ${CMAKE_INSTALL_BINDIR}
    COMPONENT runtime)
  install(FILES ${manual_gz} ${tolvarin_package_dir}/tolvarin.1.gz ${table_manual_gz}
    DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
    PERMISSIONS ${tolvarin_file_permissions} COMPONENT runtime)
  install(FILES README.md DESTINATION ${tolvarin_docdir}
    PERMISSIONS ${tolvarin_file_permissions} COMPONENT runtime)
  if(TOLVARIN_INSTALL_LICENSE)
    install(FILES LICENSE DESTINATION ${tolvarin_docdir}
      PERMISSIONS ${tolvarin_file_permissions} COMPONENT licence)
  endif()
  install(FILES ${tolvarin_package_dir}/copyright ${changelog_gz} DESTINATION ${tolvarin_docdir}
    PERMISSIONS ${tolvarin_file_permissions} COMPONENT debian EXCLUDE_FROM_ALL)
  install(FILES cmake/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides
    RENAME tolvarin PERMISSIONS ${tolvarin_file_permissions} COMPONENT debian EXCLUDE_FROM_ALL)
  if(TOLVARIN_STATIC_PIE)
    # The static program holds musl, whose MIT licence asks for its notice
    # beside it: Debian's copyright file of musl-dev, the package it comes from.
    set(musl_copyright /usr/share/doc/musl-dev/copyright)
    if(NOT EXISTS ${musl_copyright})
      message(FATAL_ERROR "no ${musl_copyright}: install musl-dev")
    endif()
    install(FILES ${musl_copyright} DESTINATION ${tolvarin_docdir} RENAME musl-copyright
      PERMISSIONS ${tolvarin_file_permissions} COMPONENT licence)
  endif()
endif()

set(CPACK_PACKAGE_NAME tolvarin)
set(CPACK_PACKAGE_VENDOR "The Tolvarin developers")
set(CPACK_PACKAGE_CONTACT "${TOLVARIN_PACKAGE_CONTACT}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES TRUE)
# The archives hold what `cmake --install` installs; the .deb is one package
# of the runtime and debian components.
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_COMPONENTS_ALL runtime debian)
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/package-modes.cmake)
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/cpack-options.cmake)
set(CPACK_TOLVARIN_SOURCE_DIR ${PROJECT_SOURCE_DIR})
# One source tarball, `dist`'s below: CPack's source configuration goes
# where the build makes no `package_source` target of it.
set(CPACK_SOURCE_OUTPUT_CONFIG_FILE ${PROJECT_BINARY_DIR}/cpack-source-unused.cmake)
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME win32)
  # Everything in one folder named after the package, as Windows tools ship,
  # so that unpacking it makes no mess.
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
elseif(TOLVARIN_STATIC_PIE)
  # For any Linux: the static program, its manual page, README, LICENSE and
  # musl's notice, in one folder named after the system and CPU. No .deb:
  # Debian's rules reject a static program, and its C library's updates
  # would not reach it.
  set(CPACK_GENERATOR TGZ)
  set(CPACK_SYSTEM_NAME linux-${CMAKE_SYSTEM_PROCESSOR})
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Tolvarin reads the level record of a binary data file (the twelve bytes at
offsets 249 to 260) and prints its six attack and six block levels, each
High, Med or Low, as a fifteen-line report. It exits with status 1 after a
report and 0 otherwise. tolvarin-table prints the levels of many files, and
of the files in folders and their subfolders, as a text table, as CSV or as
JSON Lines.")
  # The C library dependency is computed by dpkg-shlibdeps, which cpack
  # runs only where file is there too; without either it would make a .deb
  # with no Depends at all, so configure says what to install.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  find_program(TOLVARIN_DPKG_SHLIBDEPS dpkg-shlibdeps)
  find_program(TOLVARIN_FILE file)
  if(NOT TOLVARIN_DPKG_SHLIBDEPS OR NOT TOLVARIN_FILE)
    message(STATUS "The .deb would have no Depends (no dpkg-shlibdeps or no file); "
      "install with: apt-get update && apt-get install -y dpkg-dev file")
  endif()
  if(CMAKE_CROSSCOMPILING)
    # Debian's name for the target's architecture, from the compiler's own
    # GNU triplet (aarch64-linux-gnu is arm64), so that no list of CPUs is
    # kept here. cmake/cpack-options.cmake hands it to dpkg-shlibdeps too,
    # which then finds the target's C library where multiarch puts it
    # (dpkg --add-architecture, then libc6:ARCH). Without it the tests still
    # run, and only cpack stops, with the reason.
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -dumpmachine OUTPUT_VARIABLE triplet
      OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    find_program(TOLVARIN_DPKG_ARCHITECTURE dpkg-architecture)
    if(TOLVARIN_DPKG_ARCHITECTURE AND triplet)
      execute_process(COMMAND ${TOLVARIN_DPKG_ARCHITECTURE} -t ${triplet} -qDEB_HOST_ARCH
        OUTPUT_VARIABLE CPACK_DEBIAN_PACKAGE_ARCHITECTURE OUTPUT_STRIP_TRAILING_WHITESPACE
        ERROR_QUIET)
    endif()
    if(NOT CPACK_DEBIAN_PACKAGE_ARCHITECTURE)
      string(CONCAT CPACK_TOLVARIN_NO_DEB "no Debian architecture for the compiler's triplet "
        "\"${triplet}\" (dpkg-architecture, from dpkg-dev, names it)")
    elseif(NOT EXISTS /usr/lib/${triplet}/libc.so.6)
      set(arch ${CPACK_DEBIAN_PACKAGE_ARCHITECTURE})
      string(CONCAT CPACK_TOLVARIN_NO_DEB "dpkg-shlibdeps needs the target's C library, "
        "/usr/lib/${triplet}/libc.so.6; install with: dpkg --add-architecture ${arch} && "
        "apt-get update && apt-get install -y libc6:${arch}")
    endif()
    if(CPACK_TOLVARIN_NO_DEB)
      message(STATUS "No .deb from this build: ${CPACK_TOLVARIN_NO_DEB}")
    endif()
    set(CPACK_SYSTEM_NAME ${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR})
  endif()
endif()
include(CPack)

# The release tarball: every tracked file of the commit checked out, in
# tolvarin-VERSION/, with the commit's time written into cmake/release-time.
# git archive gives the same bytes each time from one commit.
find_package(Git QUIET)
if(GIT_FOUND AND EXISTS ${PROJECT_SOURCE_DIR}/.git)
  set(dist_name tolvarin-${PROJECT_VERSION})
  add_custom_target(dist
    COMMAND ${GIT_EXECUTABLE} -C ${PROJECT_SOURCE_DIR} archive --format=tar.gz
      --prefix=${dist_name}/ -o ${PROJECT_BINARY_DIR}/${dist_name}.tar.gz HEAD
    COMMENT "Making ${dist_name}.tar.gz from the commit checked out"
    VERBATIM)
endif()
