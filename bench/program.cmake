# The program's start-up time and its memory and CPU while playing, on the rig's desktop;
# run bench/program_startup.sh (it needs the program and tone_probe built).
add_custom_target(bench_program DEPENDS kestrune tone_probe)
