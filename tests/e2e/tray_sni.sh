#!/usr/bin/env bash
# A StatusNotifierItem host (xfce4-panel's status tray): the icon appears; a right click
# opens the program's own menu, whose Pause silences the song and whose caption then reads
# Resume; a double click toggles pause once; Exit ends the program and takes the icon away.
set -euo pipefail
source "$(dirname "$0")/program_lib.sh"
prog_setup --sni
rig_make_tone "$MUSIC/a.mp3" 440 30
prog_options
prog_start
read -r start freq < <(wait_sound "$PROG_T0" 10) || fail "no sound"

wait_for 10 bash -c 'source "$KESTRUNE_SOURCE/scripts/rig.sh"; [[ -n $(rig_sni_items) ]]' ||
    fail "no item registered with the StatusNotifierItem host"
item=$(rig_sni_items | head -1)
service=${item%%/*}
path=/${item#*/}
menu_path=$(dbus-send --session --print-reply --dest="$service" "$path" \
    org.freedesktop.DBus.Properties.Get string:org.kde.StatusNotifierItem string:Menu |
    awk '/object path/ { gsub(/"/, "", $NF); print $NF }')
[[ -n $menu_path && $menu_path != /NO_DBUSMENU ]] || fail "no menu exported (Menu: '$menu_path')"
# The menu's labels as the host reads them.
labels() {
    dbus-send --session --print-reply --dest="$service" "$menu_path" \
        com.canonical.dbusmenu.GetLayout int32:0 int32:-1 array:string:label |
        awk -F'"' '/string "label"/ { getline; print $2 }'
}
# The menu's captions without the blanks that pad them in the program's own menu.
got=$(labels | tr '\n' '|')
[[ $got == "Volume|Volume Up|Volume Down|Pause|Again|New Song|Open|Exit|" ]] ||
    fail "the exported menu: $got"

# The icon sits at the left end of the panel (the only plug-in there).
ICON_X=12 ICON_Y=16
menu_window() {
    local w
    for w in $(xdotool search --onlyvisible --class wrapper-2.0 2>/dev/null); do
        xwininfo -id "$w" | awk '/Width:/ { w = $2 } /Height:/ { h = $2 } END { exit !(w > 100 && h > 100) }' &&
            echo "$w" && return 0
    done
    return 1
}
open_menu() {
    xdotool mousemove $ICON_X $ICON_Y click 3
    wait_for 5 menu_window || fail "no menu after a right click on the icon"
    sleep 0.3
}

# Pause, from the host's menu: the second item.
open_menu
t=$(rig_now)
xdotool key Down Down Return
sleep 1.5
quiet=$(runs "$(add "$t" 0.4)" "$(add "$t" 1.4)")
[[ $(wc -l <<<"$quiet") -eq 1 && ${quiet##* } == 0 ]] || fail "no silence after the menu's Pause: $quiet"
wait_for 3 bash -c "dbus-send --session --print-reply --dest='$service' '$menu_path' \
    com.canonical.dbusmenu.GetLayout int32:0 int32:-1 array:string:label | grep -q 'string \"Resume\"'" ||
    fail "the menu does not read Resume while paused: $(labels | tr '\n' '|')"

# A double click on the icon: two activations from the host, one toggle (resumed, and it
# stays so).
t=$(rig_now)
xdotool mousemove $ICON_X $ICON_Y click --repeat 2 --delay 120 1
sleep 1.5
back=$(runs "$(add "$t" 0.6)" "$(add "$t" 1.4)")
[[ $(wc -l <<<"$back") -eq 1 && ${back##* } == "$freq" ]] ||
    fail "a double click did not resume the song once: $(runs "$t" | tr '\n' ';')"

# Exit, the last item.
open_menu
xdotool key Up Return
prog_wait_exit 5 || fail "Exit did not end the program"
((PROG_RC == 0)) || fail "the program ended with status $PROG_RC"
wait_for 3 bash -c 'source "$KESTRUNE_SOURCE/scripts/rig.sh"; [[ -z $(rig_sni_items) ]]' ||
    fail "the icon is still registered after Exit: $(rig_sni_items)"
echo "PASS: icon on the StatusNotifierItem host, menu Pause and Resume caption, double click, Exit"
