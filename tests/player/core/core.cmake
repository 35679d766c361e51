kestrune_add_test(options_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/options_test.cpp
  LIBS player_core
  LABELS sanitize)
target_compile_definitions(options_test PRIVATE
  KESTRUNE_OPTIONS_FILES="${CMAKE_CURRENT_LIST_DIR}/options_files")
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
  LIBS player_core Qt6::Test kestrune_engine_fixtures
  TIMEOUT 120)

# What the player remembers between runs: the state file, and the controller over it.
kestrune_add_test(core_player_state_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/player_state_test.cpp
  LIBS player_core Qt6::Test
  TIMEOUT 120)

# The pieces the controller owns, each alone: the songs heard, the answer to songs that cannot
# be played, and what the state file keeps of the cycle.
kestrune_add_test(core_song_history_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/song_history_test.cpp
  LIBS player_core)
kestrune_add_test(core_failure_policy_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/failure_policy_test.cpp
  LIBS player_core)
kestrune_add_test(core_cycle_memory_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/cycle_memory_test.cpp
  LIBS player_core)

# The library following the song folder: watches, the cycle across changes, a folder that goes
# away, the first draw of a first start.
kestrune_add_test(core_library_follow_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/library_follow_test.cpp
  LIBS player_core Qt6::Test
  TIMEOUT 180)

# The songs' loudness: measured, kept beside the index, measured in the background, and the
# controller levelling what it plays. Fixtures made with sox and the formats' encoders. Not
# among the sanitizers' tests: its controller gets the library's answers through Qt's queued
# calls, which ThreadSanitizer cannot see through (Qt is not built with it), as the other
# controller tests do; the file's parser has its fuzz harness, the engine's part its own tests.
kestrune_add_test(core_loudness_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/loudness_test.cpp
  LIBS player_core Qt6::Test kestrune_engine_fixtures
  TIMEOUT 240)
