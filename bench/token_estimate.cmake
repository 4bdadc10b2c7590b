# The token estimate against a real tokenizer, run by token_estimate/compare.mjs
# (Node.js; see the README's Development section).
#   ./tessaline_bench_token_estimate FILE...   (one JSON line per file)
add_executable(tessaline_bench_token_estimate ${CMAKE_CURRENT_LIST_DIR}/token_estimate/estimate.cpp)
target_link_libraries(tessaline_bench_token_estimate PRIVATE tessaline_analysis)
