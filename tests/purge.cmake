# Tests of the whole command: the built executable run as a user would, in
# temporary directories, and checked against independent dBASE tools.
if(TARGET agenda-purge)
  if(WIN32)
    set(command_runner ${CMAKE_CURRENT_SOURCE_DIR}/purge_command_win32.cc)
  else()
    set(command_runner ${CMAKE_CURRENT_SOURCE_DIR}/purge_command_posix.cc)
  endif()
  add_library(purge_command_support STATIC ${CMAKE_CURRENT_SOURCE_DIR}/purge_command_support.cc
                                           ${command_runner})
  target_link_libraries(purge_command_support PUBLIC agenda_test_support)
  target_compile_definitions(purge_command_support PRIVATE
                             AGENDA_PURGE_VERSION="${PROJECT_VERSION}")

  # Under Wine the Linux file system is drive Z:.
  set(source_dir_seen ${PROJECT_SOURCE_DIR})
  if(WIN32 AND CMAKE_CROSSCOMPILING)
    set(source_dir_seen "Z:${PROJECT_SOURCE_DIR}")
  endif()
  agenda_test(purge_command_test
              SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/purge_command_test.cc
              LIBS purge_command_support agenda_test_support)
  target_compile_definitions(purge_command_test PRIVATE
                             AGENDA_PURGE_VERSION="${PROJECT_VERSION}"
                             AGENDA_SOURCE_DIR="${source_dir_seen}")
  add_dependencies(purge_command_test agenda-purge make_sample_table)

  # Linux only: other stations' OFD locks, /proc/locks, signals, tmux; and the
  # independent dBASE tools, which are Linux programs.
  if(NOT WIN32)
    agenda_test(purge_command_station_test
                SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/purge_command_station_test.cc
                LIBS purge_command_support agenda_test_support)
    target_compile_definitions(purge_command_station_test PRIVATE
                               AGENDA_PURGE_VERSION="${PROJECT_VERSION}")
    add_dependencies(purge_command_station_test agenda-purge)

    agenda_test(interop_test
                SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/interop_test.cc
                LIBS purge_command_support agenda_test_support)
    target_compile_definitions(interop_test PRIVATE AGENDA_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
    add_dependencies(interop_test agenda-purge)
  endif()
endif()
