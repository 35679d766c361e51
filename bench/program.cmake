# The program's start-up time and its memory and CPU while playing, on the rig's desktop;
# run bench/program_startup.sh (it needs the program and tone_probe built).
add_custom_target(bench_program DEPENDS kestrune tone_probe)

# first_sound: the time from a command's start to its first sound, read from a PulseAudio
# source (bench/program_cost.sh).
add_executable(first_sound first_sound.cpp)
target_link_libraries(first_sound PRIVATE PkgConfig::PULSE)
add_dependencies(bench_program first_sound)
