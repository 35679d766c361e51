#!/usr/bin/env bash
# The sound server dies in the middle of a song (PulseAudio, with no ALSA device to fall back
# on): the tray item's tooltip says why there is no sound, whole, and the ALSA library's own
# diagnostics stay off stderr; once the server is back the song goes on by itself within a
# few seconds, and the tooltip names the song again.
set -euo pipefail
source "$(dirname "$0")/program_lib.sh"
prog_setup --sni
source "$(dirname "$0")/sni_lib.sh"
rig_make_tone "$MUSIC/a.mp3" 440 60
prog_options
unset KESTRUNE_AUDIO
prog_start
wait_sound "$PROG_T0" 10 >/dev/null || fail "no sound"
sni_find_item 10 || fail "no item registered with the StatusNotifierItem host"
wait_for 10 sni_tooltip_has "a.mp3" || fail "the tooltip does not name the song: $(sni_property ToolTip | grep string)"
sleep 1

rig_pulse_kill
tip() { sni_property ToolTip | grep -o 'string "[^"]*No sound output[^"]*' | head -1; }
says_no_sound() { [[ -n $(tip) ]]; }
wait_for 10 says_no_sound ||
    fail "the tooltip does not say there is no sound: $(sni_property ToolTip | grep string)"
text=$(tip)
echo "tooltip while the server is gone: $text"
[[ $text == *PulseAudio* && $text == *'ALSA device'* && $text != *$'\u2026'* ]] ||
    fail "the tooltip's reason is not whole: $text"
sleep 3 # retries meanwhile
! grep -q '^ALSA lib' "$PROGRAM_LOG" || fail "ALSA's own messages reached stderr: $(grep -m3 '^ALSA lib' "$PROGRAM_LOG")"
prog_alive || fail "the program ended"

rig_pulse_start
t_back=$(rig_now)
read -r s f < <(wait_sound 0 10) || fail "the song did not go on once the server was back"
((f == 440)) || fail "$f Hz after the server came back"
echo "sound again at $s s of the new recording (server up at $t_back s)"
at_least "$(add "$t_back" 5)" "$s" || fail "the sound came back only at $s s (server up at $t_back s)"
wait_for 5 sni_tooltip_has "a.mp3" || fail "the tooltip still says: $(sni_property ToolTip | grep string)"
stop_program
echo PASS
