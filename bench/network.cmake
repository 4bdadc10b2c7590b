# Window responsiveness against slow, hung and flooding servers; built with the
# test doubles, so only when tests are built.
#   QT_QPA_PLATFORM=offscreen ./tessaline_bench_network [--quick] [--stream-only]
if(TARGET tess_support_ollama)
  add_executable(tessaline_bench_network ${CMAKE_CURRENT_LIST_DIR}/network_bench.cpp)
  target_link_libraries(tessaline_bench_network PRIVATE tessaline_app tessaline_account_widgets tess_support_ollama tess_support_store tess_support Qt6::Test)
endif()
