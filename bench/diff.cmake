# Apply preview diff benchmark, beside GNU diff: ./tessaline_bench_diff [runs]
add_executable(tessaline_bench_diff ${CMAKE_CURRENT_LIST_DIR}/diff_bench.cpp)
target_link_libraries(tessaline_bench_diff PRIVATE tessaline_analysis_widgets)
