kestrune_add_test(settings_ui_shell_integration
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/shell_integration_test.cpp
  LIBS gui_options_dialog)

kestrune_add_test(settings_ui_options_command
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/options_command_test.cpp
  LIBS gui_wiring
  TIMEOUT 120)
