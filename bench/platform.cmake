# One record lock, read and unlock through the DOS services, set against the
# same three system calls made directly, in one run.
add_executable(platform_bench ${CMAKE_CURRENT_SOURCE_DIR}/platform_bench.cc)
target_link_libraries(platform_bench PRIVATE agenda_platform)
target_include_directories(platform_bench PRIVATE ${PROJECT_SOURCE_DIR}/src)
