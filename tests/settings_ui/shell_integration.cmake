kestrune_add_test(settings_ui_shell_integration
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_shell_integration.cpp
  LIBS kestrune_settings_ui)

kestrune_add_test(settings_ui_options_command
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_options_command.cpp
  LIBS kestrune_app
  TIMEOUT 120)
