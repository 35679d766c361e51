#!/usr/bin/env bash
# The rig on a busy machine: a service that ends or never answers is started again, with the
# reason and its log's end said, a bounded number of times; one that dies later is noticed and
# started again by rig_check and while the rig looks for a tray icon.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
source "$KESTRUNE_SOURCE/scripts/rig.sh"

# Shims for the rig's services: each fails its first FAILS starts, then runs the real one.
SHIMS=$(mktemp -d /tmp/kestrune-rig-shims.XXXXXX)
trap 'rig_stop; rm -rf "$SHIMS"' EXIT
shim() {
    local name=$1 real
    real=$(command -v "$name")
    cat >"$SHIMS/$name" <<SHIM
#!/usr/bin/env bash
n=\$(( \$(cat "$SHIMS/$name.count" 2>/dev/null || echo 0) + 1 ))
echo "\$n" >"$SHIMS/$name.count"
if (( n <= \${SHIM_FAILS:-0} )); then
    echo "$name: refused to start, try \$n" >&2
    exit 7
fi
exec "$real" "\$@"
SHIM
    chmod +x "$SHIMS/$name"
}
for s in dbus-daemon Xvfb trayer pulseaudio; do shim "$s"; done
starts() { cat "$SHIMS/$1.count" 2>/dev/null || echo 0; }

# Every service fails its first start: the rig comes up all the same, and says why.
export SHIM_FAILS=1
t0=$EPOCHREALTIME
PATH=$SHIMS:$PATH rig_start 2>"$SHIMS/said" || {
    cat "$SHIMS/said" >&2
    fail "the rig did not come up after one failed start of each service"
}
echo "rig up after one failed start of each service in $(awk -v a="$t0" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.1f", b - a }') s"
for s in dbus-daemon Xvfb trayer pulseaudio; do
    [[ $(starts "$s") == 2 ]] || fail "$s started $(starts "$s") times, not 2"
done
for why in "the bus did not come up (try 1 of 3): it ended (exit status 7)" \
    "Xvfb did not come up (try 1 of 3): it ended (exit status 7)" \
    "trayer did not come up (try 1 of 3): its panel did not appear: it ended (exit status 7)" \
    "PulseAudio did not come up (try 1 of 3): it ended (exit status 7)" \
    "trayer: refused to start, try 1" "pulseaudio: refused to start, try 1"; do
    grep -qF "$why" "$SHIMS/said" || {
        cat "$SHIMS/said" >&2
        fail "the rig did not say: $why"
    }
done
xdpyinfo >/dev/null || fail "no X server"
pactl info >/dev/null || fail "no sound server"
rig__panel_window || fail "no tray panel"

# Services that die later are noticed and started again.
kill -KILL "$RIG_TRAYER_PID" "$RIG_PULSE_PID"
sleep 0.5
rec_before=$RIG_REC
PATH=$SHIMS:$PATH rig_check 2>"$SHIMS/said" || {
    cat "$SHIMS/said" >&2
    fail "rig_check did not start the dead services again"
}
grep -q "trayer has died (exit status 137)" "$SHIMS/said" || fail "no word of trayer's death"
grep -q "PulseAudio has died (exit status 137)" "$SHIMS/said" || fail "no word of PulseAudio's death"
rig__panel_window || fail "no tray panel after rig_check"
pactl info >/dev/null || fail "no sound server after rig_check"
[[ $RIG_REC != "$rec_before" && -s $RIG_REC ]] || fail "no new recording"
# And while a tray icon is looked for: the dead host comes back, the wait ends in time.
kill -KILL "$RIG_TRAYER_PID"
sleep 0.5
PATH=$SHIMS:$PATH rig_tray_icon_window kestrune-none 2>"$SHIMS/said" && fail "found an icon of nobody"
grep -q "trayer has died" "$SHIMS/said" || fail "the icon search did not notice the dead tray"
rig__panel_window || fail "no tray panel after the icon search"
rig_stop

# A service that never comes up: the rig gives up after RIG_TRIES starts, within a bound.
export SHIM_FAILS=99
rm -f "$SHIMS"/*.count
t0=$EPOCHREALTIME
if PATH=$SHIMS:$PATH rig_start 2>"$SHIMS/said"; then fail "the rig came up without a bus"; fi
[[ $(starts dbus-daemon) == 3 ]] || fail "the bus was started $(starts dbus-daemon) times, not 3"
grep -q "the bus: given up after 3 tries" "$SHIMS/said" || fail "no word of giving up"
rig_stop
echo "PASS: each service started again after a failed start and after dying; gave up after 3 tries"
