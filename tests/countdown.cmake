# The countdown loop over whole purge runs, through the fault-injecting and
# in-memory DOS services and the budget heap.
# Linux only: every run happens in a forked child.
if(NOT WIN32)
  agenda_test(countdown_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/countdown_test.cc
              LIBS agenda_purge agenda_platform_testing agenda_test_support)
endif()
