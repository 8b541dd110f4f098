# The purge's test and mark under one lock, with another station (the real
# station_edit process) editing the record between the purge's read and its
# mark.
agenda_test(mark_under_lock_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/mark_under_lock_test.cc
            LIBS agenda_purge agenda_platform_testing agenda_test_support)
if(TARGET mark_under_lock_test AND TARGET station_edit)
  add_dependencies(mark_under_lock_test station_edit)
endif()
