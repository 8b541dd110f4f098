# libFuzzer targets under AddressSanitizer and UndefinedBehaviorSanitizer.
# The top CMakeLists compiles every library of a fuzz build with
# -fsanitize=fuzzer-no-link,address,undefined, so coverage and the sanitizers
# reach into the engine; each target here adds libFuzzer's main.
if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  message(FATAL_ERROR "The fuzz targets need Clang: configure with the fuzz preset")
endif()

get_directory_property(agenda_fuzz_flags DIRECTORY ${PROJECT_SOURCE_DIR} COMPILE_OPTIONS)
if(NOT agenda_fuzz_flags MATCHES "fuzzer-no-link")
  message(FATAL_ERROR "A fuzz build must compile every library with "
                      "-fsanitize=fuzzer-no-link,address,undefined (top CMakeLists)")
endif()

set(agenda_fuzz_sanitizers -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined)

function(agenda_fuzzer name)
  cmake_parse_arguments(F "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${F_SOURCES})
  target_compile_options(${name} PRIVATE ${agenda_fuzz_sanitizers})
  target_link_options(${name} PRIVATE ${agenda_fuzz_sanitizers})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${F_LIBS})
endfunction()

agenda_fuzzer(conversions_fuzz
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/conversions_fuzz.cc
  LIBS agenda_util agenda_platform)

# The whole run needs every layer of the engine built.
get_target_property(agenda_purge_type agenda_purge TYPE)
if(NOT agenda_purge_type STREQUAL "INTERFACE_LIBRARY")
  agenda_fuzzer(purge_fuzz
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/purge_fuzz.cc
    LIBS agenda_purge agenda_platform_testing)
endif()
