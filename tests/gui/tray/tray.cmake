# The tray: how the icon turns Qt's activations into the mouse handlers, the handlers with each
# modifier on a fake engine, our StatusNotifierItem and its dbusmenu, and the host watch on a bus
# of the test's own.
kestrune_add_test(tray_activation_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tray_activation_test.cpp
  LIBS gui_main_window)
kestrune_add_test(tray_handlers_test
  SOURCES ${PROJECT_SOURCE_DIR}/tests/support/program_fixture.cpp
          ${CMAKE_CURRENT_LIST_DIR}/tray_handlers_test.cpp
  LIBS gui_wiring)
kestrune_add_test(tray_status_notifier_item_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/status_notifier_item_test.cpp
  LIBS gui_main_window Qt6::Test Qt6::DBus)
kestrune_add_test(tray_host_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tray_host_test.cpp
  LIBS gui_main_window kestrune_test_support Qt6::Test Qt6::DBus)
