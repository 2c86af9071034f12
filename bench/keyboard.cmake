# Cost of the code lookup, of preparing text, and of one text sender tick against queue length.
orvex_bench(orvex_bench_keyboard ${CMAKE_CURRENT_LIST_DIR}/keyboard_bench.cpp)
target_link_libraries(orvex_bench_keyboard PRIVATE Orvex::domain)
