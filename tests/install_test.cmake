# cmake --install --strip of the build into a scratch prefix, as a user or a
# package build installs it: the command without its symbol table, the man
# page, the README and the examples under the documentation directory, and
# the bash completion where the source tree has one. Fails naming what is
# missing.
#
#   cmake -DBUILD_DIR=... -DSOURCE_DIR=... -DREADELF=... -P install_test.cmake
set(prefix ${BUILD_DIR}/install-test)
file(REMOVE_RECURSE ${prefix})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix} --strip
                RESULT_VARIABLE status OUTPUT_QUIET)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install --strip failed: ${status}")
endif()

set(expected bin/agenda-purge share/man/man1/agenda-purge.1 share/doc/agenda-purge/README.md
             share/doc/agenda-purge/examples/agendas.dbf)
foreach(example packaging/cron/agenda-purge packaging/systemd/agenda-purge@.service
                packaging/systemd/agenda-purge@.timer)
  if(EXISTS ${SOURCE_DIR}/${example})
    get_filename_component(name ${example} NAME)
    list(APPEND expected share/doc/agenda-purge/examples/${name})
  endif()
endforeach()
if(EXISTS ${SOURCE_DIR}/packaging/completion/agenda-purge)
  list(APPEND expected share/bash-completion/completions/agenda-purge)
endif()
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

# The build's own executable keeps its symbols (RelWithDebInfo); the
# installed one has none left.
foreach(binary ${BUILD_DIR}/bin/agenda-purge ${prefix}/bin/agenda-purge)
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
  message(FATAL_ERROR "the build's agenda-purge has no symbol table to strip: nothing is shown")
endif()
if(NOT installed EQUAL -1)
  message(FATAL_ERROR "the installed agenda-purge keeps its symbol table: not stripped")
endif()
file(REMOVE_RECURSE ${prefix})
