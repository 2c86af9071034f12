# The whole keying pipeline on a real clock: tick thread, virtual board, keyer and UDP to a
# loopback receiver, idle and with a busy GUI thread, beside a one-thread reference sender. A plain program printing a table
# (each configuration runs in a child process of its own); see bench/README.md.
orvex_bench(orvex_bench_pipeline
  ${CMAKE_CURRENT_LIST_DIR}/pipeline_main.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pipeline_run.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pipeline_stats.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pipeline_gui_load.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pipeline_receiver.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pipeline_receiver.h
  ${CMAKE_CURRENT_LIST_DIR}/pipeline_reference.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pipeline_bench.h)
target_link_libraries(orvex_bench_pipeline PRIVATE Orvex::engine Orvex::platform
  Qt6::Widgets)
