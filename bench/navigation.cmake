# Walking a table with DBFGoTop and DBFSkip in shared mode, set against the
# plain loop of one locked read per record.
add_executable(navigation_bench ${CMAKE_CURRENT_SOURCE_DIR}/navigation_bench.cc)
target_link_libraries(navigation_bench PRIVATE agenda_table agenda_platform_testing agenda_platform
                      agenda_test_support)
target_include_directories(navigation_bench PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR})
