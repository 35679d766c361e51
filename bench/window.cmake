# The main window's cost on the rig's desktop (bench/window_cpu.sh): the program's CPU share
# while playing with the window hidden against the same with it shown.
add_custom_target(bench_window DEPENDS kestrune)
