# Sources of src/setup
target_sources(tessaline_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/model_catalogue.cpp
  ${CMAKE_CURRENT_LIST_DIR}/model_download.cpp
  ${CMAKE_CURRENT_LIST_DIR}/model_downloads.cpp)
target_sources(tessaline_widgets PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/model_dialog.cpp
  ${CMAKE_CURRENT_LIST_DIR}/setup_wizard.cpp)
