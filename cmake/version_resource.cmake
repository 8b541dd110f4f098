# The version resource (VERSIONINFO) of each program's .exe, which Explorer's
# Properties and installers read. The resource compiler is enabled here, at
# the top directory, as CMake wants for a language that several directories'
# targets use.
if(WIN32)
  enable_language(RC)
endif()

# agenda_version_resource(TARGET DESCRIPTION): the resource of TARGET's .exe
# from src/purge/version_info.rc.in, with the project's one version, the
# program's name and DESCRIPTION (its FileDescription). Nothing on Linux.
function(agenda_version_resource target description)
  if(NOT WIN32)
    return()
  endif()
  set(program_name ${target})
  set(program_description ${description})
  set(resource ${PROJECT_BINARY_DIR}/generated/${target}/version_info.rc)
  configure_file(${PROJECT_SOURCE_DIR}/src/purge/version_info.rc.in ${resource} @ONLY)
  target_sources(${target} PRIVATE ${resource})
endfunction()
