# station_edit: a second station on a shared table, for the tests of stations
# working at once (tests/stations_test.cc). Built once the engine's layers
# have their sources.
set(station_layers agenda_platform agenda_util agenda_errors agenda_file agenda_table)
set(station_layers_ready TRUE)
foreach(layer ${station_layers})
  get_target_property(layer_type ${layer} TYPE)
  if(layer_type STREQUAL "INTERFACE_LIBRARY")
    set(station_layers_ready FALSE)
  endif()
endforeach()

# The editor is a Linux station, built on the POSIX layer.
if(station_layers_ready AND NOT WIN32)
  add_executable(station_edit ${CMAKE_CURRENT_LIST_DIR}/station_edit.cc)
  target_link_libraries(station_edit PRIVATE ${station_layers})
endif()
