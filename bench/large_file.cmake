# Opening large files in the real window: time to the first screen, until
# fully coloured and laid out, the longest stall and the peak memory, for
# 1, 5 and 16 MB and a file just over the limit; against a bare QTextEdit.
#   QT_QPA_PLATFORM=offscreen ./tessaline_bench_large_file
if(TARGET tess_support_ollama)
  add_executable(tessaline_bench_large_file ${CMAKE_CURRENT_LIST_DIR}/large_file_bench.cpp)
  target_link_libraries(tessaline_bench_large_file PRIVATE tessaline_app tess_support_ollama tess_support Qt6::Test)
endif()
