# agenda_install_program(TARGET MAN_PAGE): installs one program of the
# command as it is shipped: on Windows the .exe without its symbols (about a
# fifth of the size of the build's), on Linux the executable and its man
# page.
function(agenda_install_program target man_page)
  install(TARGETS ${target})
  if(WIN32)
    install(CODE "execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-all
      \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/$<TARGET_FILE_NAME:${target}>\"
      COMMAND_ERROR_IS_FATAL ANY)")
  else()
    install(FILES ${man_page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  endif()
endfunction()
