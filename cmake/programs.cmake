# SPDX-License-Identifier: MIT
# How the tool's executables are compiled and linked, shared by Tolvarin and
# by the test build that opens its file in text mode.
add_library(tolvarin_program INTERFACE)
target_compile_options(tolvarin_program INTERFACE -fno-exceptions -fno-rtti)
if(WIN32)
  # wmain takes the file name as UTF-16; a static link leaves only the
  # DLLs that Windows itself ships.
  target_compile_options(tolvarin_program INTERFACE -municode)
  target_link_options(tolvarin_program INTERFACE -municode -static)
else()
  # The tool calls nothing in libstdc++ or libgcc_s, so it does not load
  # them: they would cost more than the whole run.
  target_link_options(tolvarin_program INTERFACE LINKER:--as-needed)
endif()

add_executable(Tolvarin src/programs/main.cpp)
target_link_libraries(Tolvarin PRIVATE tolvarin_levels tolvarin_program)
set_target_properties(Tolvarin PROPERTIES CXX_EXTENSIONS OFF)

# The files that paths stand for, walked and read: for the programs that
# take many files. The walk (src/walk) on each platform's files, threads,
# arguments and standard streams (src/platform): POSIX threads, or Win32's
# on Windows, where the programs also expand wildcards themselves and write
# to the console.
add_library(tolvarin_files STATIC src/walk/file_prefix.cpp
  src/walk/glob.cpp src/walk/walk_pool.cpp src/walk/walk_order.cpp)
target_include_directories(tolvarin_files PUBLIC src/walk)
if(WIN32)
  target_sources(tolvarin_files PRIVATE src/platform/files_win32.cpp
    src/platform/threads_win32.cpp src/platform/arguments_win32.cpp
    src/platform/wildcards_win32.cpp src/platform/streams_win32.cpp
    src/platform/console_win32.cpp)
  target_link_libraries(tolvarin_files PUBLIC tolvarin_levels)
else()
  set(THREADS_PREFER_PTHREAD_FLAG ON)
  find_package(Threads REQUIRED)
  target_sources(tolvarin_files PRIVATE src/platform/files_posix.cpp
    src/platform/threads_posix.cpp src/platform/arguments_posix.cpp
    src/platform/streams_posix.cpp)
  target_link_libraries(tolvarin_files PUBLIC tolvarin_levels Threads::Threads)
endif()
target_compile_options(tolvarin_files PRIVATE -fno-exceptions -fno-rtti)
set_target_properties(tolvarin_files PROPERTIES CXX_EXTENSIONS OFF)

# tolvarin-table: a line or a CSV line for each of many files.
add_executable(tolvarin-table src/programs/table.cpp src/programs/table_options.cpp
  src/programs/table_output.cpp src/programs/table_progress.cpp)
target_link_libraries(tolvarin-table PRIVATE tolvarin_files tolvarin_program)
target_compile_definitions(tolvarin-table PRIVATE TOLVARIN_VERSION="${PROJECT_VERSION}")
set_target_properties(tolvarin-table PROPERTIES CXX_EXTENSIONS OFF)
if(WIN32)
  # Show levels.exe: the drop target, for people who never open a console.
  add_executable(show_levels src/programs/show_levels.cpp)
  target_link_libraries(show_levels PRIVATE tolvarin_files tolvarin_program)
  set_target_properties(show_levels PROPERTIES CXX_EXTENSIONS OFF OUTPUT_NAME "Show levels")

  # Each program's version resource, manifest (asInvoker, the supported
  # Windows versions, long paths) and icon, drawn by cmake/draw_icons.py.
  enable_language(RC)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  # Target, file name, assembly name (which has no spaces), icon, purpose.
  foreach(program IN ITEMS
      "Tolvarin;Tolvarin;Tolvarin;tolvarin;prints the attack and block levels stored in a data file"
      "show_levels;Show levels;Tolvarin.ShowLevels;show-levels;shows the levels of the data files dropped on it"
      "tolvarin-table;tolvarin-table;Tolvarin.Table;table;prints the levels of many data files as a table")
    list(GET program 0 target)
    list(GET program 1 TOLVARIN_EXE_NAME)
    list(GET program 2 TOLVARIN_ASSEMBLY_NAME)
    list(GET program 3 icon)
    list(GET program 4 TOLVARIN_EXE_PURPOSE)
    set(TOLVARIN_MANIFEST ${PROJECT_BINARY_DIR}/${target}.exe.manifest)
    set(TOLVARIN_ICON ${PROJECT_BINARY_DIR}/${target}.ico)
    configure_file(cmake/Tolvarin.exe.manifest.in ${TOLVARIN_MANIFEST} @ONLY)
    configure_file(cmake/Tolvarin.rc.in ${PROJECT_BINARY_DIR}/${target}.rc @ONLY)
    add_custom_command(OUTPUT ${TOLVARIN_ICON}
      COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/cmake/draw_icons.py ${icon} ${TOLVARIN_ICON}
      DEPENDS ${PROJECT_SOURCE_DIR}/cmake/draw_icons.py VERBATIM)
    target_sources(${target} PRIVATE ${PROJECT_BINARY_DIR}/${target}.rc)
    set_property(SOURCE ${PROJECT_BINARY_DIR}/${target}.rc APPEND PROPERTY OBJECT_DEPENDS
      ${TOLVARIN_MANIFEST} ${TOLVARIN_ICON})
    # No link time in the header, so that one commit gives one program.
    target_link_options(${target} PRIVATE LINKER:--no-insert-timestamp)
  endforeach()
else()
  # The compilers' version strings are no part of the programs.
  foreach(target IN ITEMS Tolvarin tolvarin-table)
    add_custom_command(TARGET ${target} POST_BUILD
      COMMAND ${CMAKE_OBJCOPY} --remove-section=.comment $<TARGET_FILE:${target}>
      VERBATIM)
  endforeach()
endif()
