# The folder walk against find(1), and one no-repeat cycle of the random engine; run through
# bench/folder_search.sh.
add_executable(bench_folder_search ${CMAKE_CURRENT_LIST_DIR}/folder_search_bench.cpp)
target_link_libraries(bench_folder_search PRIVATE player_core)
