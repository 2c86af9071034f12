# Skip or catch up missed tick deadlines: both played through orvex-keyd's playout core. A model
# with computed times (no clock), printing a table; see bench/README.md.
if(TARGET Orvex::keyd_core)
  orvex_bench(orvex_bench_deadline_policy ${CMAKE_CURRENT_LIST_DIR}/deadline_policy_bench.cpp)
  target_link_libraries(orvex_bench_deadline_policy PRIVATE Orvex::keyd_core Orvex::platform)
  target_include_directories(orvex_bench_deadline_policy PRIVATE ${PROJECT_SOURCE_DIR}/tools/keyd)
endif()
