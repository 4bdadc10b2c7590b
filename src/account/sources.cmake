# Sources of src/account
target_sources(tessaline_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/account_lookup.cpp
  ${CMAKE_CURRENT_LIST_DIR}/password_check.cpp
  ${CMAKE_CURRENT_LIST_DIR}/account_store.cpp)
target_sources(tessaline_widgets PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/login_dialog.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sign_in_gate.cpp)
