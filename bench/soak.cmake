# The soak: the real orvex keying against orvex-keyd for a long time (default 30 minutes),
# watched from outside. Not a Google Benchmark and not named orvex_bench_*, so scripts/bench.sh
# does not start it; run bench/soak_bench.sh (see bench/README.md).
add_executable(orvex_soak
  ${CMAKE_CURRENT_LIST_DIR}/soak_main.cpp
  ${CMAKE_CURRENT_LIST_DIR}/soak_analysis.cpp
  ${CMAKE_CURRENT_LIST_DIR}/soak_analysis.h)
target_link_libraries(orvex_soak PRIVATE Qt6::Core Threads::Threads orvex_warnings)
if(TARGET orvex AND TARGET orvex-keyd)
  add_dependencies(orvex_soak orvex orvex-keyd)
  target_compile_definitions(orvex_soak PRIVATE
    ORVEX_SOAK_ORVEX="$<TARGET_FILE:orvex>" ORVEX_SOAK_KEYD="$<TARGET_FILE:orvex-keyd>")
endif()
