# Tests of the whole command: the built executable run as a user would, in
# temporary directories, and checked against independent dBASE tools.
if(TARGET agenda-purge)
  add_library(purge_command_support STATIC ${CMAKE_CURRENT_SOURCE_DIR}/purge_command_support.cc)
  target_link_libraries(purge_command_support PUBLIC agenda_test_support)
  target_compile_definitions(purge_command_support PRIVATE
                             AGENDA_PURGE_VERSION="${PROJECT_VERSION}")

  agenda_test(purge_command_test
              SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/purge_command_test.cc
              LIBS purge_command_support agenda_test_support)
  target_compile_definitions(purge_command_test PRIVATE
                             AGENDA_PURGE_VERSION="${PROJECT_VERSION}"
                             AGENDA_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  add_dependencies(purge_command_test agenda-purge make_sample_table)

  agenda_test(purge_environment_test
              SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/purge_environment_test.cc
              LIBS purge_command_support agenda_test_support)
  add_dependencies(purge_environment_test agenda-purge)

  agenda_test(interop_test
              SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/interop_test.cc
              LIBS purge_command_support agenda_test_support)
  target_compile_definitions(interop_test PRIVATE AGENDA_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  add_dependencies(interop_test agenda-purge)
endif()
