# The manual of the Windows build, docs/agenda-purge.txt, with CR LF line
# breaks as Notepad and "type" expect, installed beside the .exe. Written at
# configure time, and again whenever the manual changes. @ONLY leaves any
# ${...} as written; the manual holds no @NAME@ for it to replace.
set(manual_text ${CMAKE_BINARY_DIR}/agenda-purge.txt)
configure_file(${PROJECT_SOURCE_DIR}/docs/agenda-purge.txt ${manual_text} @ONLY NEWLINE_STYLE CRLF)
install(FILES ${manual_text} DESTINATION ${CMAKE_INSTALL_BINDIR})
