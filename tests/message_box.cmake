# The error box in a real terminal (tmux), and its fallback to standard error.
# Linux only: the box of the Linux command in tmux.
if(NOT WIN32)
  add_executable(box_demo ${CMAKE_CURRENT_LIST_DIR}/box_demo.cc)
  target_link_libraries(box_demo PRIVATE agenda_errors agenda_platform)

  agenda_test(message_box_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/message_box_test.cc
              LIBS agenda_test_support)
  if(TARGET message_box_test)
    add_dependencies(message_box_test box_demo)
    target_compile_definitions(message_box_test PRIVATE BOX_DEMO_PATH="$<TARGET_FILE:box_demo>")
  endif()
endif()
