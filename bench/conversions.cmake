# The conversions of one record between stored text and record image, set
# against one record read with its lock bracket.
find_package(benchmark REQUIRED)
add_executable(conversions_bench ${CMAKE_CURRENT_SOURCE_DIR}/conversions_bench.cc)
target_link_libraries(conversions_bench PRIVATE agenda_util benchmark::benchmark)
target_include_directories(conversions_bench PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR})
if(EXISTS ${PROJECT_SOURCE_DIR}/src/file/table_file.cc)
  target_compile_definitions(conversions_bench PRIVATE AGENDA_BENCH_TABLE_FILE)
  target_link_libraries(conversions_bench PRIVATE agenda_file agenda_errors agenda_platform
                        agenda_test_support)
endif()
