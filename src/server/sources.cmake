# Sources of src/server
target_sources(tessaline_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/http_client.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ollama_api.cpp
  ${CMAKE_CURRENT_LIST_DIR}/model_server_client.cpp
  ${CMAKE_CURRENT_LIST_DIR}/stream_line.cpp
  ${CMAKE_CURRENT_LIST_DIR}/thread_keeper.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ollama_server_thread.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pull_model_thread.cpp)
