# Stations over SMB: a real smbd of each test's own on 127.0.0.1, stations as
# SMB2 clients (smb_station.py on python3-impacket) and the purge run on the
# server side. The tests skip, saying why, where smbd or impacket is missing;
# ctest shows them as skipped.
if(TARGET agenda-purge AND AGENDA_BUILD_TESTS)
  add_executable(smb_stations_test ${CMAKE_CURRENT_LIST_DIR}/smb_stations_test.cc
                                   ${CMAKE_CURRENT_LIST_DIR}/smb_server.cc
                                   ${CMAKE_CURRENT_LIST_DIR}/smb_station.cc)
  target_link_libraries(smb_stations_test PRIVATE purge_command_support agenda_test_support
                                                  GTest::gtest GTest::gmock GTest::gtest_main)
  target_include_directories(smb_stations_test PRIVATE ${PROJECT_SOURCE_DIR}/src
                                                       ${PROJECT_SOURCE_DIR})
  target_compile_definitions(smb_stations_test PRIVATE AGENDA_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
                                                       AGENDA_PURGE_VERSION="${PROJECT_VERSION}")
  add_dependencies(smb_stations_test agenda-purge)
  gtest_discover_tests(smb_stations_test DISCOVERY_TIMEOUT 60
                       PROPERTIES ENVIRONMENT "AGENDA_BIN_DIR=${CMAKE_BINARY_DIR}/bin"
                                  SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
endif()
