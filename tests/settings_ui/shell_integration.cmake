kestrune_add_test(settings_ui_shell_integration
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/shell_integration_test.cpp
  LIBS kestrune_settings_ui)

kestrune_add_test(settings_ui_options_command
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/options_command_test.cpp
  LIBS kestrune_app
  TIMEOUT 120)
