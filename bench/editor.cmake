# Source editor benchmark: QT_QPA_PLATFORM=offscreen ./tessaline_bench_editor [runs] [--no-large]
add_executable(tessaline_bench_editor ${CMAKE_CURRENT_LIST_DIR}/editor_bench.cpp)
target_link_libraries(tessaline_bench_editor PRIVATE tessaline_editor Qt6::Widgets Qt6::Test)
