# Shared record reads through the table file, each under its record lock, set
# against the bare system calls of the same work.
add_executable(table_file_bench ${CMAKE_CURRENT_SOURCE_DIR}/table_file_bench.cc)
target_link_libraries(table_file_bench PRIVATE agenda_file agenda_util agenda_errors
                      agenda_platform agenda_test_support)
target_include_directories(table_file_bench PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR})
