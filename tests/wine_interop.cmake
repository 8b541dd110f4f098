# agenda-purge.exe under Wine and the Linux build on one table at once: a
# Linux test of the windows preset, run on the build machine itself.
if(WIN32 AND CMAKE_CROSSCOMPILING AND TARGET agenda-purge AND CMAKE_HOST_UNIX)
  set(AGENDA_LINUX_BIN_DIR ${PROJECT_SOURCE_DIR}/build/bin
      CACHE PATH "bin/ of the Linux build (the default preset) for the interop test")
  add_test(NAME WineInteropTest
           COMMAND /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/wine_interop_test.py
                   --exe $<TARGET_FILE:agenda-purge> --linux-bin ${AGENDA_LINUX_BIN_DIR}
                   --wine ${PROJECT_SOURCE_DIR}/scripts/wine-run)
  set_tests_properties(WineInteropTest PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 600)
endif()
