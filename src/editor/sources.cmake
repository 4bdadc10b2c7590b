# Sources of src/editor
target_sources(tessaline_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/highlight_rules.cpp
  ${CMAKE_CURRENT_LIST_DIR}/language_rules.cpp
  ${CMAKE_CURRENT_LIST_DIR}/syntax_highlighter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/source_text.cpp
  ${CMAKE_CURRENT_LIST_DIR}/text_facts.cpp
  ${CMAKE_CURRENT_LIST_DIR}/file_drop_filter.cpp)

# The line count runs over the whole text on every keystroke. GCC's -O2 only
# vectorises loops under its "very cheap" cost model, which leaves the
# counting loops scalar and three times slower.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/source_text.cpp
    PROPERTIES COMPILE_OPTIONS -fvect-cost-model=dynamic)
endif()
