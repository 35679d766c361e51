# Checks of the program's StatusNotifierItem (sourced after program_lib.sh), shared by the
# tests on an X11 panel and on a Wayland compositor's bar: the item is found through the
# host's watcher and called as a host calls it. Needs LEVEL_PROBE from ctest, and prog_options
# with NotRepeatSongs=Yes and at least two songs.

# sni_find_item SECONDS: SNI_SERVICE and SNI_PATH of the first item the watcher holds.
sni_find_item() {
    wait_for "$1" bash -c 'source "$KESTRUNE_SOURCE/scripts/rig.sh"; [[ -n $(rig_sni_items) ]]' ||
        return 1
    local item
    item=$(rig_sni_items | head -1)
    SNI_SERVICE=${item%%/*}
    SNI_PATH=/${item#*/}
}

# sni_call METHOD ARG...: calls a method of the item (dbus-send's typed arguments), waiting
# for the answer.
sni_call() {
    local method=$1
    shift
    timeout 10 dbus-send --session --print-reply --dest="$SNI_SERVICE" "$SNI_PATH" \
        "org.kde.StatusNotifierItem.$method" "$@" >/dev/null
}

# sni_property NAME: the item's property as dbus-send prints it.
sni_property() {
    timeout 10 dbus-send --session --print-reply --dest="$SNI_SERVICE" "$SNI_PATH" \
        org.freedesktop.DBus.Properties.Get string:org.kde.StatusNotifierItem "string:$1"
}

# sni_volume: the volume as the desktop's media controls read it, 0..100.
sni_volume() {
    local v
    v=$(timeout 10 playerctl -p kestrune volume) || return 1
    awk -v v="$v" 'BEGIN { printf "%d\n", v * 100 + 0.5 }'
}

# sni_level FROM TO: the median peak of the 10 ms blocks heard between two moments.
sni_level() {
    "$LEVEL_PROBE" "$RIG_REC" 10 | awk -v a="$1" -v b="$2" '$1 >= a && $1 < b { print $2 }' |
        sort -n | awk '{ v[NR] = $1 } END { print (NR ? v[int((NR + 1) / 2)] : 0) }'
}

# The item as a host reads it: active, a picture, a menu, a tooltip naming the song.
sni_check_item() {
    sni_property Status | grep -q '"Active"' || fail "the item's Status: $(sni_property Status)"
    local pixmap
    pixmap=$(sni_property IconPixmap)
    grep -q 'int32 22' <<<"$pixmap" || fail "the item's IconPixmap has no 22 x 22 picture"
    sni_property Menu | grep -q 'object path "/MenuBar"' || fail "the item's Menu: $(sni_property Menu)"
    sni_property ToolTip | grep -q '\.mp3"' || fail "the item's tooltip names no song: $(sni_property ToolTip)"
}

# expect_volume WHAT LEVEL: the media controls read LEVEL within a few seconds.
expect_volume() {
    wait_for 5 bash -c "source '$(dirname "${BASH_SOURCE[0]}")/sni_lib.sh'; [[ \$(sni_volume) == $2 ]]" ||
        fail "$1: the volume is $(sni_volume), not $2"
}

# heard_level SECONDS: the level over 0.4 s, SECONDS after now (waits for it).
heard_level() {
    local t
    t=$(rig_now)
    sleep "$(add "$1" 0.5)"
    sni_level "$(add "$t" "$1")" "$(add "$t" "$(add "$1" 0.4)")"
}

# expect_heard WHAT LEVEL FULL PCM: LEVEL against FULL is (PCM/100)^3, within 4%.
expect_heard() {
    awk -v a="$2" -v b="$3" -v p="$4" 'BEGIN { e = (p / 100) ^ 3; r = a / b; exit !(r > e * 0.96 - 0.005 && r < e * 1.04 + 0.005) }' ||
        fail "$1: heard $(awk -v a="$2" -v b="$3" 'BEGIN { printf "%.3f", a / b }') of the full level, expected level $4"
}

# sni_check_scroll FULL WHEEL: the wheel over the item on the host's panel: WHEEL is a command
# that turns a real wheel over the icon ("WHEEL up N", "WHEEL down N": N notches), and each
# notch steps the volume by 10, up raising it (heard on the recording). Then Scroll as the
# hosts built on Qt send it, which the rig has none of: KDE Plasma's angle ("Vertical", 120 a
# notch, up positive) and LXQt's ("vertical").
sni_check_scroll() {
    local full=$1 wheel=$2
    "$wheel" down 1 || fail "the wheel could not be turned"
    expect_volume "a notch down" 90
    expect_heard "a notch down" "$(heard_level 0.3)" "$full" 90
    "$wheel" down 3
    expect_volume "three notches down" 60
    expect_heard "three notches down" "$(heard_level 0.3)" "$full" 60
    "$wheel" up 2
    expect_volume "two notches up" 80
    expect_heard "two notches up" "$(heard_level 0.3)" "$full" 80
    sni_call Scroll int32:120 string:Vertical || fail "Scroll was refused"
    expect_volume "KDE Plasma's notch up" 90
    sni_call Scroll int32:-360 string:Vertical
    expect_volume "KDE Plasma's three notches down" 60
    sni_call Scroll int32:240 string:vertical
    expect_volume "LXQt's two notches up" 80
    sni_call Scroll int32:15 string:Vertical
    expect_volume "KDE Plasma's part of a notch up" 90
}

# SecondaryActivate (the middle click): a new song, the other tone.
sni_check_secondary_activate() {
    local t before after
    t=$(rig_now)
    before=$(runs "$(add "$t" -0.6)" "$t" | awk '$3 != 0 { f = $3 } END { print f }')
    [[ -n $before ]] || fail "nothing sounded before the middle click"
    sni_call SecondaryActivate int32:10 int32:10 || fail "SecondaryActivate was refused"
    sleep 1.5
    after=$(runs "$(add "$t" 0.6)" "$(add "$t" 1.4)")
    [[ $(wc -l <<<"$after") -eq 1 && ${after##* } != 0 && ${after##* } != "$before" ]] ||
        fail "the middle click did not play a new song ($before Hz before): $after"
}

# Activate (the left click): pauses, and a later one resumes.
sni_check_activate() {
    local t quiet back freq
    t=$(rig_now)
    freq=$(runs "$(add "$t" -0.6)" "$t" | awk '$3 != 0 { f = $3 } END { print f }')
    sni_call Activate int32:10 int32:10 || fail "Activate was refused"
    sleep 1.3
    quiet=$(runs "$(add "$t" 0.4)" "$(add "$t" 1.2)")
    [[ $(wc -l <<<"$quiet") -eq 1 && ${quiet##* } == 0 ]] || fail "Activate did not pause: $quiet"
    t=$(rig_now)
    sni_call Activate int32:10 int32:10
    sleep 1.3
    back=$(runs "$(add "$t" 0.4)" "$(add "$t" 1.2)")
    [[ $(wc -l <<<"$back") -eq 1 && ${back##* } == "$freq" ]] ||
        fail "a second Activate did not resume the $freq Hz song: $back"
}

# What a broken or hostile host may send.
sni_check_bad_input() {
    local v
    sni_call Scroll int32:2147483647 string:vertical || fail "a huge Scroll was refused"
    expect_volume "the largest delta up" 100
    sni_call Scroll int32:-2147483648 string:vertical || fail "the smallest Scroll was refused"
    expect_volume "the largest delta down" 0
    sni_call Scroll int32:120 string:vertical
    expect_volume "a notch up from 0" 10
    local case
    for case in "int32:120 string:horizontal" "int32:-480 string:Horizontal" "int32:0 string:vertical" \
        "int32:120 string:" "int32:120 string:up"; do
        # shellcheck disable=SC2086
        sni_call Scroll $case || fail "Scroll $case was refused"
    done
    expect_volume "horizontal, zero and unknown deltas" 10
    sni_call Activate int32:2147483647 int32:-2147483648 || fail "Activate at an absurd point was refused"
    sni_call SecondaryActivate int32:-2147483648 int32:2147483647 ||
        fail "SecondaryActivate at an absurd point was refused"
    # A flood from four clients at once, without waiting for answers.
    local c i clients=()
    for c in 1 2 3 4; do
        (
            for ((i = 0; i < 250; i++)); do
                dbus-send --session --dest="$SNI_SERVICE" "$SNI_PATH" \
                    org.kde.StatusNotifierItem.Scroll int32:$(((i % 2 ? -1 : 1) * (c * 997))) string:vertical
                dbus-send --session --dest="$SNI_SERVICE" "$SNI_PATH" \
                    org.kde.StatusNotifierItem.Activate int32:$((i * 1000003)) int32:-$i
            done
        ) &
        clients+=($!)
    done
    wait "${clients[@]}"
    prog_alive || fail "the program ended under a flood of calls"
    v=$(sni_volume) || fail "the media controls no longer answer after the flood"
    ((v >= 0 && v <= 100)) || fail "the volume after the flood is $v"
    sni_property Status | grep -q '"Active"' || fail "the item no longer answers after the flood"
    sni_check_floods
}

# sni_menu_answer_time COUNT METHOD ARG...: the seconds until a call of the menu's METHOD is
# answered (after COUNT sent without waiting); fails when it is not.
sni_menu_answer_time() {
    local count=$1 out
    shift
    out=$("$DBUS_FLOOD" "$count" "$SNI_SERVICE" /MenuBar com.canonical.dbusmenu "$@") ||
        fail "the menu did not answer $1: $out"
    awk '{ print $(NF - 1) }' <<<"$out"
}

# Floods a hostile client may send (needs DBUS_FLOOD from ctest).
sni_check_floods() {
    : "${DBUS_FLOOD:?}"
    # 50,000 requests for the menu sent at once (ContextMenu, which the rig's hosts never send:
    # they show the exported menu): the program lives and answers them all, one menu opens.
    local out
    out=$("$DBUS_FLOOD" 50000 "$SNI_SERVICE" "$SNI_PATH" org.kde.StatusNotifierItem ContextMenu \
        int32:10 int32:10) || fail "50,000 ContextMenu calls: $out"
    echo "ContextMenu flood: $out"
    prog_alive || fail "the program ended under 50,000 ContextMenu calls"
    sni_property Status | grep -q '"Active"' || fail "the item no longer answers after the ContextMenu flood"
    if [[ -n ${DISPLAY:-} ]]; then
        wait_for 5 xdotool search --onlyvisible --class kestrune || fail "no menu after ContextMenu"
        xdotool key Escape
        wait_for 5 bash -c '! xdotool search --onlyvisible --class kestrune' ||
            fail "the menu that ContextMenu opened did not close on Escape"
    fi
    # Properties of the menu's items asked by a thousand ids (all of the first item), by a
    # million property names: answered in the time a single id takes, the names bounded.
    local one many
    one=$(sni_menu_answer_time 0 GetGroupProperties same:1,1 strings:1000000)
    many=$(sni_menu_answer_time 0 GetGroupProperties same:1000,1 strings:1000000)
    echo "GetGroupProperties with a million names: one id $one s, a thousand ids $many s"
    awk -v a="$many" -v b="$one" 'BEGIN { exit !(a <= 2 * b + 0.5) }' ||
        fail "GetGroupProperties of a thousand ids took $many s, one id $one s"
    prog_alive || fail "the program ended under GetGroupProperties with a million names"
}

# sni_recorded_past T: the recording has reached the moment T.
sni_recorded_past() { at_least "$(rig_now)" "$1"; }

# sni_tooltip_has TEXT: one of the tooltip's texts is TEXT.
sni_tooltip_has() { sni_property ToolTip | grep -qF "string \"$1\""; }
