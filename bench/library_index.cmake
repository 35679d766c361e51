# write_library_index: writes the song folder's index (player/library/library_cache.h) from a list of
# paths on stdin, so that bench/library_startup.sh can start from an index of a million
# different names even where the walk, which lists each file once, finds hard links of a few.
add_executable(write_library_index write_library_index.cpp)
target_link_libraries(write_library_index PRIVATE player_core)
