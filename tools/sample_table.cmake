# The sample agenda table in examples/: the tool that writes (and lists) it,
# and a target that writes it again after the tool changed.
add_executable(make_sample_table ${CMAKE_CURRENT_SOURCE_DIR}/make_sample_table.cc)
target_link_libraries(make_sample_table PRIVATE agenda_test_support)

add_custom_target(sample_table
                  COMMAND make_sample_table ${PROJECT_SOURCE_DIR}/examples/agendas.dbf
                  COMMENT "Writing examples/agendas.dbf")
