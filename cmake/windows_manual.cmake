# The manual of the Windows build, docs/agenda-purge.txt, with CR LF line
# breaks as Notepad and "type" expect, installed beside the .exe.
set(manual_source ${PROJECT_SOURCE_DIR}/docs/agenda-purge.txt)
set(manual_text ${CMAKE_BINARY_DIR}/agenda-purge.txt)
add_custom_command(
  OUTPUT ${manual_text}
  COMMAND sh -c "sed 's/$/\\r/' '${manual_source}' > '${manual_text}'"
  DEPENDS ${manual_source}
  COMMENT "Writing the manual with CR LF line breaks: agenda-purge.txt"
  VERBATIM)
add_custom_target(manual_text ALL DEPENDS ${manual_text})
install(FILES ${manual_text} DESTINATION ${CMAKE_INSTALL_BINDIR})
