# The purge benchmark's helpers: the table generator, the protocol floor, the
# same purge through shapelib, and a launcher that measures a run. bench/run_purge_bench drives them.
add_executable(make_bench_table ${CMAKE_CURRENT_SOURCE_DIR}/make_bench_table.cc)
add_executable(protocol_floor ${CMAKE_CURRENT_SOURCE_DIR}/protocol_floor.cc)
add_executable(measure_run ${CMAKE_CURRENT_SOURCE_DIR}/measure_run.cc)

find_path(SHAPELIB_INCLUDE_DIR shapefil.h)
find_library(SHAPELIB_LIBRARY shp)
if(SHAPELIB_INCLUDE_DIR AND SHAPELIB_LIBRARY)
  add_executable(shapelib_purge ${CMAKE_CURRENT_SOURCE_DIR}/shapelib_purge.cc)
  target_include_directories(shapelib_purge SYSTEM PRIVATE ${SHAPELIB_INCLUDE_DIR})
  target_link_libraries(shapelib_purge PRIVATE ${SHAPELIB_LIBRARY})
else()
  message(STATUS "shapelib (libshp-dev) not found: the benchmark runs without it")
endif()
