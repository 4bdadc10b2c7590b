# Sources of src/analysis
target_sources(tessaline_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/ai_worker.cpp
  ${CMAKE_CURRENT_LIST_DIR}/prompts.cpp
  ${CMAKE_CURRENT_LIST_DIR}/code_block.cpp
  ${CMAKE_CURRENT_LIST_DIR}/text_diff.cpp)
