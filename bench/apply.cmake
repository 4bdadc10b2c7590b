# Apply's box and saving the code back, through the window:
#   QT_QPA_PLATFORM=offscreen ./tessaline_bench_apply [--quick | --large]
if(TARGET tess_support_ollama)
  add_executable(tessaline_bench_apply ${CMAKE_CURRENT_LIST_DIR}/apply_bench.cpp)
  target_link_libraries(tessaline_bench_apply PRIVATE tessaline_app tess_support_ollama tess_support_widgets tess_support Qt6::Test)
endif()
