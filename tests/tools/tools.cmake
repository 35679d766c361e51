# Helper programs for the tests (not tests themselves).

# tone_probe: which tones a WAV recording holds, and where its silences are.
add_executable(tone_probe ${CMAKE_CURRENT_LIST_DIR}/tone_probe.cpp)
