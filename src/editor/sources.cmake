# Sources of src/editor
target_sources(tessaline_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/highlight_rules.cpp
  ${CMAKE_CURRENT_LIST_DIR}/syntax_highlighter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/source_text.cpp)
