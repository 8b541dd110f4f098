# Stations at once: purges and editors as separate processes on one real
# table, and the share slots of 100 stations holding it open.
# Linux only: stations are forked processes and Linux editors.
if(NOT WIN32)
  agenda_test(stations_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/stations_test.cc
              LIBS agenda_test_support)
  if(TARGET stations_test)
    foreach(program agenda-purge station_edit)
      if(TARGET ${program})
        add_dependencies(stations_test ${program})
      endif()
    endforeach()
  endif()
endif()
