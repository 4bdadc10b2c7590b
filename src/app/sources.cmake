# Sources of src/app
target_sources(tessaline_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/settings.cpp
  ${CMAKE_CURRENT_LIST_DIR}/theme.cpp
  ${CMAKE_CURRENT_LIST_DIR}/utf16_text.cpp)
target_sources(tessaline_widgets PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/main_window.cpp)
