# Sidetone: synthesis cost per millisecond of audio, switching cost, memory at start.
# The memory measurement is listed first so that it runs before the synthesis loops have grown
# the heap (benchmarks run in the order their files are linked).
orvex_bench(orvex_bench_sidetone
  ${CMAKE_CURRENT_LIST_DIR}/sidetone_memory.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sidetone_synthesis.cpp)
target_link_libraries(orvex_bench_sidetone PRIVATE Orvex::platform)
