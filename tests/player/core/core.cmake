kestrune_add_test(options_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/options_test.cpp
  LIBS player_core
  LABELS sanitize)
kestrune_add_test(folder_search_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/folder_search_test.cpp
  LIBS player_core
  LABELS sanitize)
kestrune_add_test(random_engine_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/random_engine_test.cpp
  LIBS player_core)

kestrune_add_test(core_app_paths_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/app_paths_test.cpp
  LIBS player_core)

# The player controller on the real engine (WAV and null outputs); fixtures made with sox and
# lame.
kestrune_add_test(core_player_controller_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/player_controller_test.cpp
          ${PROJECT_SOURCE_DIR}/tests/player/playback/engine_fixtures.cpp
  LIBS player_core Qt6::Test kestrune_test_support
  TIMEOUT 120)

# What the player remembers between runs: the state file, and the controller over it.
kestrune_add_test(core_player_state_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/player_state_test.cpp
  LIBS player_core Qt6::Test
  TIMEOUT 120)

# The index of the last walk, and the controller starting from it.
kestrune_add_test(core_library_cache_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/library_cache_test.cpp
  LIBS player_core Qt6::Test
  TIMEOUT 120)

# The songs' loudness: measured, kept beside the index, measured in the background, and the
# controller levelling what it plays. Fixtures made with sox and the formats' encoders.
kestrune_add_test(core_loudness_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/loudness_test.cpp
          ${PROJECT_SOURCE_DIR}/tests/player/playback/engine_fixtures.cpp
  LIBS player_core Qt6::Test kestrune_test_support
  LABELS sanitize
  TIMEOUT 240)
