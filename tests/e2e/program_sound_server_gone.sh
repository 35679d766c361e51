#!/usr/bin/env bash
# The sound server dies in the middle of a song (PulseAudio, with no ALSA device to fall back
# on): the error report and the tray item's tooltip say why there is no sound, whole, and the
# ALSA library's own diagnostics stay off stderr; once the server is back the song goes on by
# itself within a few seconds, and the tooltip names the song again.
set -euo pipefail
source "$(dirname "$0")/program_lib.sh"
prog_setup --sni
source "$(dirname "$0")/sni_lib.sh"
rig_make_tone "$MUSIC/a.mp3" 440 60
prog_options
unset KESTRUNE_AUDIO
# The accessibility bus, switched on before the program starts, to read the report's text.
prog_a11y
box_text() { /usr/bin/python3 "$(dirname "$0")/box_text.py" a.mp3 2>/dev/null | tr '\n' ' '; }
box_open() { [[ -n $(box_text) ]]; }
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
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
wait_for 15 box_open || fail "no error report"
report=$(box_text)
echo "the report says: $report"
[[ $report == *PulseAudio* ]] || fail "the report does not say what went away: $report"
sleep 2 # retries meanwhile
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

# No sound server at the start: the report gives the whole reason, and the song starts by
# itself once a server is there.
rig_pulse_kill
prog_start
wait_for 15 box_open || fail "no error report at a start without a sound server"
report=$(box_text)
echo "the report at the start says: $report"
[[ $report == *"No sound output. Cannot connect to the PulseAudio"*'Cannot open the ALSA device "default": '* &&
    $report != *$'\u2026'* ]] || fail "the report's reason is not whole: $report"
! grep -q '^ALSA lib' "$PROGRAM_LOG" || fail "ALSA's own messages reached stderr: $(grep -m3 '^ALSA lib' "$PROGRAM_LOG")"
rig_pulse_start
t_back=$(rig_now)
read -r s f < <(wait_sound 0 10) || fail "no song once a server was there"
((f == 440)) || fail "$f Hz once a server was there"
echo "sound at $s s of the new recording (server up at $t_back s)"
stop_program
echo PASS
