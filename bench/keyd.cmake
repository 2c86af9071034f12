# orvex-keyd under network jitter: a relay of our own between a synthetic client and the real
# orvex-keyd, edges measured against send instants on one clock. A plain program printing a
# table; see bench/README.md.
orvex_bench(orvex_bench_keyd
  ${CMAKE_CURRENT_LIST_DIR}/keyd_bench.cpp
  ${CMAKE_CURRENT_LIST_DIR}/keyd_jitter_relay.cpp
  ${CMAKE_CURRENT_LIST_DIR}/keyd_jitter_relay.h)
target_link_libraries(orvex_bench_keyd PRIVATE Threads::Threads Orvex::domain)
if(TARGET orvex-keyd)
  add_dependencies(orvex_bench_keyd orvex-keyd)
endif()
