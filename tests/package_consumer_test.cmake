# The engine as another project meets it: installed (cmake --install of the
# component "engine" into a prefix of its own, then find_package), and as a
# checkout (add_subdirectory). Each time a small program is configured and
# built against agenda::engine alone, and run on a copy of the sample table.
# Run with cmake -P, given BUILD_DIR (the project's build), SOURCE_DIR, WORK
# (a scratch directory, emptied first), TABLE (the sample) and EXPECTED (the
# program's line).

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "failed (${result}): ${ARGN}\n${out}\n${err}")
  endif()
  set(out "${out}" PARENT_SCOPE)
endfunction()

function(build_and_count name)
  set(build ${WORK}/${name})
  run(${CMAKE_COMMAND} -S ${SOURCE_DIR}/tests/package_consumer -B ${build}
      -DCMAKE_BUILD_TYPE=Release ${ARGN})
  run(${CMAKE_COMMAND} --build ${build} -j 4)
  file(COPY ${TABLE} DESTINATION ${WORK}/${name}-table)
  get_filename_component(table_name ${TABLE} NAME)
  run(${build}/count_records ${WORK}/${name}-table/${table_name})
  string(STRIP "${out}" line)
  if(NOT line STREQUAL EXPECTED)
    message(FATAL_ERROR "${name}: \"${line}\", not \"${EXPECTED}\"")
  endif()
  message(STATUS "${name}: ${line}")
endfunction()

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
run(${CMAKE_COMMAND} --install ${BUILD_DIR} --component engine --prefix ${WORK}/prefix)
# Only the engine: no command, no ncurses, no test support.
if(EXISTS ${WORK}/prefix/bin OR EXISTS ${WORK}/prefix/include/agenda/purge)
  message(FATAL_ERROR "the engine's install holds more than the engine")
endif()
build_and_count(installed -DCMAKE_PREFIX_PATH=${WORK}/prefix)
# A checkout: the engine's libraries built in the consumer's tree, without
# the command, so without ncurses.
build_and_count(checkout -DAGENDA_ENGINE_SOURCE_DIR=${SOURCE_DIR})
file(READ ${WORK}/checkout/CMakeCache.txt cache)
if(cache MATCHES "NCURSES_FOUND")
  message(FATAL_ERROR "the checkout looked for ncurses although no command is built")
endif()
