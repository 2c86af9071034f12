# Sidetone through a real JACK server (dummy driver): key change to first sample leaving the
# server, and each mark's length error, at several periods, idle and with a busy core.
add_executable(orvex_bench_sidetone_jack
  ${CMAKE_CURRENT_LIST_DIR}/sidetone_jack_bench.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/jack_dummy.cpp)
target_include_directories(orvex_bench_sidetone_jack PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(orvex_bench_sidetone_jack PRIVATE Orvex::platform orvex_warnings)
