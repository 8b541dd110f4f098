# kill -9 of the command at random moments of a purge of a large table.
# Linux only: kill -9 of the Linux command.
if(NOT WIN32)
  agenda_test(crash_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/crash_test.cc LIBS agenda_test_support)
  if(TARGET crash_test AND TARGET agenda-purge)
    add_dependencies(crash_test agenda-purge)
  endif()
endif()
