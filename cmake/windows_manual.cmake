# The manual of the Windows build: the man page as plain text with CR LF line
# breaks, made with the build machine's groff, installed beside the .exe.
find_program(AGENDA_GROFF groff REQUIRED)
set(manual_text ${CMAKE_BINARY_DIR}/agenda-purge.txt)
add_custom_command(
  OUTPUT ${manual_text}
  COMMAND sh -c "'${AGENDA_GROFF}' -man -Tascii -P-c -P-b -P-u '${PROJECT_SOURCE_DIR}/docs/agenda-purge.1' | sed 's/$/\\r/' > '${manual_text}'"
  DEPENDS ${PROJECT_SOURCE_DIR}/docs/agenda-purge.1
  COMMENT "Writing the manual as text: agenda-purge.txt"
  VERBATIM)
add_custom_target(manual_text ALL DEPENDS ${manual_text})
install(FILES ${manual_text} DESTINATION ${CMAKE_INSTALL_BINDIR})
