# Cost of one paddle keyer step in each mode, and of computing the element lengths.
orvex_bench(orvex_bench_keyer ${CMAKE_CURRENT_LIST_DIR}/keyer_bench.cpp)
target_link_libraries(orvex_bench_keyer PRIVATE Orvex::domain)
