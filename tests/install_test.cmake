# cmake --install --strip of the build into a scratch prefix, as a user or a
# package build installs it: both programs (agenda-purge, agenda-recall)
# without their symbol tables, their man pages and bash completions, the
# README and the examples under the documentation directory. Fails naming
# what is missing.
#
#   cmake -DBUILD_DIR=... -DSOURCE_DIR=... -DREADELF=... -P install_test.cmake
set(prefix ${BUILD_DIR}/install-test)
file(REMOVE_RECURSE ${prefix})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix} --strip
                RESULT_VARIABLE status OUTPUT_QUIET)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install --strip failed: ${status}")
endif()

set(expected share/doc/agenda-purge/README.md share/doc/agenda-purge/examples/agendas.dbf)
foreach(program agenda-purge agenda-recall)
  list(APPEND expected bin/${program} share/man/man1/${program}.1
                       share/bash-completion/completions/${program})
endforeach()
foreach(example cron/agenda-purge systemd/agenda-purge@.service systemd/agenda-purge@.timer)
  list(APPEND expected share/doc/agenda-purge/examples/${example})
endforeach()
set(missing)
foreach(file IN LISTS expected)
  if(NOT EXISTS ${prefix}/${file})
    list(APPEND missing ${file})
  endif()
endforeach()
if(missing)
  message(FATAL_ERROR "not installed: ${missing}")
endif()

file(READ ${SOURCE_DIR}/README.md source_readme)
file(READ ${prefix}/share/doc/agenda-purge/README.md installed_readme)
if(NOT source_readme STREQUAL installed_readme)
  message(FATAL_ERROR "the installed README differs from README.md")
endif()

# The build's own executables keep their symbols (RelWithDebInfo); the
# installed ones have none left.
foreach(program agenda-purge agenda-recall)
  set(symbol_tables)
  foreach(binary ${BUILD_DIR}/bin/${program} ${prefix}/bin/${program})
    execute_process(COMMAND ${READELF} -S ${binary} OUTPUT_VARIABLE sections RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "readelf cannot read ${binary}")
    endif()
    string(FIND "${sections}" ".symtab" at)
    list(APPEND symbol_tables ${at})
  endforeach()
  list(GET symbol_tables 0 in_build)
  list(GET symbol_tables 1 installed)
  if(in_build EQUAL -1)
    message(FATAL_ERROR "the build's ${program} has no symbol table to strip: nothing is shown")
  endif()
  if(NOT installed EQUAL -1)
    message(FATAL_ERROR "the installed ${program} keeps its symbol table: not stripped")
  endif()
endforeach()
file(REMOVE_RECURSE ${prefix})
