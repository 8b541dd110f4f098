# The table engine as a package: one target, agenda::engine, that carries the
# engine's libraries in link order (table, file layer, errors, conversions,
# platform) and their include root. From a checkout, add_subdirectory gives
# it; from an install, find_package(agenda_engine). The install is the
# component "engine" alone (headers, static libraries, the package files),
# never part of a plain cmake --install:
#   cmake --install build --component engine --prefix /usr/local

include(CMakePackageConfigHelpers)

set(agenda_engine_libraries agenda_table agenda_file agenda_errors agenda_util agenda_platform
                            agenda_screen_seam)
add_library(agenda_engine INTERFACE)
add_library(agenda::engine ALIAS agenda_engine)
target_link_libraries(agenda_engine INTERFACE agenda_table agenda_file agenda_errors agenda_util
                                              agenda_platform)
target_compile_features(agenda_engine INTERFACE cxx_std_20)
set_target_properties(agenda_engine PROPERTIES EXPORT_NAME engine)

# One include root, src/ here and include/agenda in an install, so that an
# include reads the same from both ("table/dbf_table.h").
foreach(library IN LISTS agenda_engine_libraries)
  set_target_properties(${library} PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES
      "$<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/src>;$<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}/agenda>")
  string(REPLACE "agenda_" "" short_name ${library})
  set_target_properties(${library} PROPERTIES EXPORT_NAME ${short_name})
endforeach()
# An installed static library must link without the engine's compiler: its
# objects carry machine code besides the whole-program form.
if(NOT AGENDA_SANITIZE AND NOT AGENDA_BUILD_FUZZ AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  foreach(library IN ITEMS agenda_table agenda_file agenda_errors agenda_util agenda_platform)
    target_compile_options(${library} PRIVATE
      $<$<CONFIG:Release,RelWithDebInfo>:-ffat-lto-objects>)
  endforeach()
endif()

install(TARGETS ${agenda_engine_libraries} agenda_engine EXPORT agenda_engine_targets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT engine EXCLUDE_FROM_ALL)
# Every header of the engine's folders but the test peers; the screen's
# seam, which the error object reports through.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/src/util ${PROJECT_SOURCE_DIR}/src/platform
                  ${PROJECT_SOURCE_DIR}/src/errors ${PROJECT_SOURCE_DIR}/src/file
                  ${PROJECT_SOURCE_DIR}/src/table
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/agenda COMPONENT engine EXCLUDE_FROM_ALL
        FILES_MATCHING PATTERN "*.h" PATTERN "*_test_peer.h" EXCLUDE)
install(FILES ${PROJECT_SOURCE_DIR}/src/screen/console.h ${PROJECT_SOURCE_DIR}/src/screen/message_box.h
              ${PROJECT_SOURCE_DIR}/src/screen/status_line.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/agenda/screen COMPONENT engine EXCLUDE_FROM_ALL)
set(agenda_engine_package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/agenda_engine)
install(EXPORT agenda_engine_targets NAMESPACE agenda:: DESTINATION ${agenda_engine_package_dir}
        COMPONENT engine EXCLUDE_FROM_ALL)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/agenda_engineConfig.cmake.in
                              ${PROJECT_BINARY_DIR}/agenda_engineConfig.cmake
                              INSTALL_DESTINATION ${agenda_engine_package_dir})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/agenda_engineConfigVersion.cmake
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/agenda_engineConfig.cmake
              ${PROJECT_BINARY_DIR}/agenda_engineConfigVersion.cmake
        DESTINATION ${agenda_engine_package_dir} COMPONENT engine EXCLUDE_FROM_ALL)
