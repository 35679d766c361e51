# The end-to-end rig: a private headless desktop (D-Bus, Xvfb, trayer) and a PulseAudio
# server with a null sink whose monitor is recorded to a WAV file.
#
#   source scripts/rig.sh
#   rig_start [--audio-only | --sni | --no-tray]   (RIG_SCREEN: the X screen, 1024x768x24 unless set)
#                                 start everything (--audio-only: no Xvfb, no tray; --sni: a
#                                 StatusNotifierItem host (xfce4-panel) instead of trayer;
#                                 --no-tray: Xvfb without any tray host)
#   rig_sni_start / rig_sni_stop  start / stop the StatusNotifierItem host alone (a late host)
#   rig_xembed_start / rig_xembed_stop   start / stop the XEmbed tray (trayer) alone
#   rig_sni_items                 the items registered with the host's watcher, one a line
#   rig_now                       seconds since RIG_REC_T0 (a moment in the recording)
#   rig_pulse_kill / rig_pulse_start   stop / restart only PulseAudio and the recorder
#   rig_make_tone FILE FREQ SECONDS [RATE] [CHANNELS]   an MP3 sine tone of exact length
#   rig_tray_icon_window CLASS    the X window id of a program's tray icon
#   rig_check                     start again any service of the rig that has died (one
#                                 stopped through the functions above is not started again)
#   rig_stop                      stop everything (also run by the EXIT trap)
#
# Exports RIG_DIR (private 0700 folder), XDG_RUNTIME_DIR, HOME, DISPLAY,
# DBUS_SESSION_BUS_ADDRESS, RIG_REC (the recording, 44100 Hz stereo s16) and RIG_REC_T0 (the
# epoch time of the recording's first sample, found from the file's growth). Every wait is
# bounded; a failure returns 1 with a message on stderr.
#
# On a busy machine a service may die or come up late: each one (bus, X server, tray host,
# sound server and recorder) is watched while it starts, and one that ends or does not answer
# in time is stopped, its log's end shown on stderr, and started again, at most RIG_TRIES
# times in all (3 unless set) before the rig gives up.

RIG_RATE=44100
RIG_BYTES_PER_SECOND=176400
RIG_TRIES=${RIG_TRIES:-3}

rig__say() { echo "rig: $*" >&2; }

# rig__wait_until SECONDS COMMAND...: runs COMMAND every 50 ms until it succeeds.
rig__wait_until() {
    local limit=$1
    shift
    local deadline=$((${EPOCHREALTIME/./} + limit * 1000000))
    until "$@" >/dev/null 2>&1; do
        if ((${EPOCHREALTIME/./} > deadline)); then
            return 1
        fi
        sleep 0.05
    done
}

rig__alive() { [[ -n $1 ]] && kill -0 "$1" 2>/dev/null; }

# rig__wait_up SECONDS PID COMMAND...: like rig__wait_until, but fails at once when PID has
# ended. On failure RIG__WHY says which.
rig__wait_up() {
    local limit=$1 pid=$2
    shift 2
    local deadline=$((${EPOCHREALTIME/./} + limit * 1000000)) status
    until "$@" >/dev/null 2>&1; do
        if ! rig__alive "$pid"; then
            status=0
            wait "$pid" 2>/dev/null || status=$?
            RIG__WHY="it ended (exit status $status)"
            return 1
        fi
        if ((${EPOCHREALTIME/./} > deadline)); then
            RIG__WHY="no answer within $limit s"
            return 1
        fi
        sleep 0.05
    done
}

# rig__log_tail FILE: the end of a service's log on stderr.
rig__log_tail() {
    [[ -s $1 ]] || {
        rig__say "($1 is empty)"
        return 0
    }
    rig__say "--- the end of $1:"
    tail -n 15 "$1" | sed 's/^/rig:   /' >&2
}

# rig__up NAME LOG START STOP: runs START, which starts a service and waits for it (setting
# RIG__WHY when it fails). A failed start is reported with the end of LOG, undone by STOP
# and tried again, RIG_TRIES times in all.
rig__up() {
    local name=$1 log=$2 start=$3 stop=$4 try
    for ((try = 1; try <= RIG_TRIES; try++)); do
        RIG__WHY="it failed"
        if "$start"; then
            ((try == 1)) || rig__say "$name came up at try $try"
            return 0
        fi
        rig__say "$name did not come up (try $try of $RIG_TRIES): $RIG__WHY"
        rig__log_tail "$log"
        "$stop"
    done
    rig__say "$name: given up after $RIG_TRIES tries"
    return 1
}

# rig__died NAME PID LOG: true (and says so, with the end of LOG) when PID, a service the rig
# started and has not stopped, has ended.
rig__died() {
    local name=$1 pid=$2 log=$3 status=0
    [[ -n $pid ]] || return 1
    rig__alive "$pid" && return 1
    wait "$pid" 2>/dev/null || status=$?
    rig__say "$name has died (exit status $status)"
    rig__log_tail "$log"
    return 0
}

# rig_check: every service the rig runs (and was not told to stop) still lives; one that has
# died is started again. Fails when one cannot be.
rig_check() {
    if rig__died "the bus" "${RIG_DBUS_PID:-}" "$RIG_DIR/dbus.log"; then
        RIG_DBUS_PID=""
        rig__up "the bus" "$RIG_DIR/dbus.log" rig__dbus_try rig__dbus_end || return 1
    fi
    if rig__died "Xvfb" "${RIG_XVFB_PID:-}" "$RIG_DIR/xvfb.log"; then
        RIG_XVFB_PID=""
        rig__up "Xvfb" "$RIG_DIR/xvfb.log" rig__xvfb_try rig__xvfb_end || return 1
    fi
    if rig__died "trayer" "${RIG_TRAYER_PID:-}" "$RIG_DIR/trayer.log"; then
        RIG_TRAYER_PID=""
        rig_xembed_start || return 1
    fi
    if rig__died "xfce4-panel" "${RIG_SNI_PID:-}" "$RIG_DIR/sni-host.log"; then
        RIG_SNI_PID=""
        rig_sni_start || return 1
    fi
    if rig__died "PulseAudio" "${RIG_PULSE_PID:-}" "$RIG_DIR/pulse.log" ||
        rig__died "parecord" "${RIG_REC_PID:-}" "$RIG_DIR/parecord.log"; then
        rig_pulse_kill
        rig__pulse_up || return 1
    fi
    return 0
}

# rig__end PID SIGNAL: sends SIGNAL, waits up to 5 s, then SIGKILL.
rig__end() {
    local pid=$1 sig=${2:-TERM}
    [[ -n $pid ]] || return 0
    kill -s "$sig" "$pid" 2>/dev/null || true
    local i
    for ((i = 0; i < 100; i++)); do
        rig__alive "$pid" || break
        sleep 0.05
    done
    if rig__alive "$pid"; then
        kill -KILL "$pid" 2>/dev/null || true
    fi
    wait "$pid" 2>/dev/null || true
}

rig__pulse_up() {
    rig__up PulseAudio "$RIG_DIR/pulse.log" rig__pulse_try rig_pulse_kill
}

rig__pulse_try() {
    PULSE_STATE_PATH=$RIG_DIR/pulse-state pulseaudio -n -F "$RIG_DIR/rig.pa" --daemonize=no \
        --exit-idle-time=-1 --log-target=file:"$RIG_DIR/pulse.log" >>"$RIG_DIR/pulse.log" 2>&1 &
    RIG_PULSE_PID=$!
    rig__wait_up 15 "$RIG_PULSE_PID" pactl info || return 1
    RIG_REC_COUNT=$((${RIG_REC_COUNT:-0} + 1))
    export RIG_REC=$RIG_DIR/rec$RIG_REC_COUNT.wav
    parecord --device=rig_sink.monitor --latency-msec=10 --file-format=wav \
        --rate=$RIG_RATE --channels=2 --format=s16le "$RIG_REC" >>"$RIG_DIR/parecord.log" 2>&1 &
    RIG_REC_PID=$!
    # A null sink renders in blocks of about 2 s until a low-latency reader exists.
    sleep 2.5
    if ! rig__alive "$RIG_REC_PID"; then
        RIG__WHY="parecord ended at once (see $RIG_DIR/parecord.log)"
        rig__log_tail "$RIG_DIR/parecord.log"
        return 1
    fi
    if ! rig__alive "$RIG_PULSE_PID"; then
        RIG__WHY="it ended while the recorder started"
        return 1
    fi
    rig__calibrate || {
        RIG__WHY="the recording did not grow"
        return 1
    }
}

# The recording grows at 176400 bytes a second. For each look at the file, now minus
# (bytes of samples)/rate is the time of sample 0 plus the delay before the file saw them,
# so the smallest of many looks is the best estimate of when sample 0 was rendered.
rig__calibrate() {
    local header size now best="" i t
    header=$(grep -obUaP -m1 'data' "$RIG_REC" 2>/dev/null | head -1 | cut -d: -f1)
    if [[ -z $header ]]; then
        rig__say "the recording $RIG_REC has no data chunk"
        return 1
    fi
    header=$((header + 8))
    for ((i = 0; i < 40; i++)); do
        size=$(stat -c %s "$RIG_REC")
        now=${EPOCHREALTIME/./}
        t=$((now - (size - header) * 1000000 / RIG_BYTES_PER_SECOND))
        if [[ -z $best ]] || ((t < best)); then best=$t; fi
        sleep 0.013
    done
    printf -v RIG_REC_T0 '%d.%06d' $((best / 1000000)) $((best % 1000000))
    export RIG_REC_T0
}

rig_start() {
    local audio_only=0 tray=xembed
    case ${1:-} in
    --audio-only) audio_only=1 ;;
    --sni) tray=sni ;;
    --no-tray) tray=none ;;
    "") ;;
    *)
        rig__say "rig_start: unknown option $1"
        return 1
        ;;
    esac
    RIG_DIR=$(mktemp -d /tmp/kestrune-rig.XXXXXX) || return 1
    chmod 700 "$RIG_DIR"
    export RIG_DIR
    export XDG_RUNTIME_DIR=$RIG_DIR
    export HOME=$RIG_DIR/home
    mkdir -p "$HOME/.config"
    unset XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME
    # Clients find the private server through XDG_RUNTIME_DIR and never start one of their own.
    unset PULSE_SERVER PULSE_SINK PULSE_SOURCE
    printf 'autospawn = no\n' >"$RIG_DIR/client.conf"
    export PULSE_CLIENTCONFIG=$RIG_DIR/client.conf
    trap rig_stop EXIT

    rig__up "the bus" "$RIG_DIR/dbus.log" rig__dbus_try rig__dbus_end || return 1

    if ((audio_only)); then
        unset DISPLAY
    else
        rig__up Xvfb "$RIG_DIR/xvfb.log" rig__xvfb_try rig__xvfb_end || return 1
        case $tray in
        xembed) rig_xembed_start || return 1 ;;
        sni) rig_sni_start || return 1 ;;
        esac
    fi

    cat >"$RIG_DIR/rig.pa" <<'EOF'
load-module module-native-protocol-unix auth-anonymous=1
load-module module-null-sink sink_name=rig_sink rate=44100 channels=2
set-default-sink rig_sink
set-default-source rig_sink.monitor
EOF
    rig__pulse_up || return 1
    return 0
}

rig__dbus_try() {
    dbus-daemon --session --nofork --nopidfile --address="unix:path=$RIG_DIR/bus" \
        >>"$RIG_DIR/dbus.log" 2>&1 &
    RIG_DBUS_PID=$!
    export DBUS_SESSION_BUS_ADDRESS=unix:path=$RIG_DIR/bus
    rig__wait_up 15 "$RIG_DBUS_PID" test -S "$RIG_DIR/bus"
}

rig__dbus_end() {
    rig__end "${RIG_DBUS_PID:-}" TERM
    RIG_DBUS_PID=""
    rm -f "$RIG_DIR/bus"
}

# Xvfb picks a free display number itself and writes it to the file.
rig__xvfb_try() {
    : >"$RIG_DIR/display"
    Xvfb -displayfd 3 -screen 0 "${RIG_SCREEN:-1024x768x24}" -nolisten tcp 3>"$RIG_DIR/display" \
        >>"$RIG_DIR/xvfb.log" 2>&1 &
    RIG_XVFB_PID=$!
    rig__wait_up 15 "$RIG_XVFB_PID" grep -q '[0-9]' "$RIG_DIR/display" || return 1
    export DISPLAY=:$(head -1 "$RIG_DIR/display")
    rig__wait_up 15 "$RIG_XVFB_PID" xdpyinfo || {
        RIG__WHY="$DISPLAY: $RIG__WHY"
        return 1
    }
}

rig__xvfb_end() {
    rig__end "${RIG_XVFB_PID:-}" TERM
    RIG_XVFB_PID=""
}

rig_stop() {
    rig__wayland_stop
    rig_sni_stop
    rig__xfconf_stop
    if [[ -n ${RIG_REC_PID:-} ]]; then rig__end "$RIG_REC_PID" INT; fi
    if [[ -n ${RIG_PULSE_PID:-} ]]; then rig__end "$RIG_PULSE_PID" TERM; fi
    if [[ -n ${RIG_TRAYER_PID:-} ]]; then rig__end "$RIG_TRAYER_PID" TERM; fi
    if [[ -n ${RIG_XVFB_PID:-} ]]; then rig__end "$RIG_XVFB_PID" TERM; fi
    if [[ -n ${RIG_DBUS_PID:-} ]]; then rig__end "$RIG_DBUS_PID" TERM; fi
    RIG_REC_PID="" RIG_PULSE_PID="" RIG_TRAYER_PID="" RIG_XVFB_PID="" RIG_DBUS_PID=""
    if [[ -n ${RIG_DIR:-} && -d $RIG_DIR && ${RIG_KEEP:-0} != 1 ]]; then
        rm -rf "$RIG_DIR"
    elif [[ -n ${RIG_DIR:-} && -d $RIG_DIR ]]; then
        rig__say "kept $RIG_DIR"
    fi
    trap - EXIT
}

rig_now() {
    local now=${EPOCHREALTIME/./} t0=${RIG_REC_T0/./}
    local d=$((now - 10#$t0))
    local sign=""
    if ((d < 0)); then sign="-" d=$((-d)); fi
    printf '%s%d.%06d\n' "$sign" $((d / 1000000)) $((d % 1000000))
}

# Stops the server (and the recorder first, so its WAV file is complete).
rig_pulse_kill() {
    if [[ -n ${RIG_REC_PID:-} ]]; then rig__end "$RIG_REC_PID" INT; fi
    if [[ -n ${RIG_PULSE_PID:-} ]]; then rig__end "$RIG_PULSE_PID" TERM; fi
    RIG_REC_PID="" RIG_PULSE_PID=""
}

# Starts the server again; the recorder writes a new file, exported as RIG_REC, and
# RIG_REC_T0 is that file's start.
rig_pulse_start() {
    rig__pulse_up
}

rig_make_tone() {
    local file=$1 freq=$2 seconds=$3 rate=${4:-44100} channels=${5:-2}
    local wav
    wav=$(mktemp --suffix=.wav) || return 1
    if ! sox -q -n -r "$rate" -c "$channels" -b 16 "$wav" synth "$seconds" sine "$freq" vol 0.5; then
        rm -f "$wav"
        rig__say "sox could not make a $freq Hz tone"
        return 1
    fi
    if ! lame --quiet -b 128 "$wav" "$file"; then
        rm -f "$wav"
        rig__say "lame could not encode $file"
        return 1
    fi
    rm -f "$wav"
}

rig_xembed_start() {
    rig__up trayer "$RIG_DIR/trayer.log" rig__xembed_try rig__xembed_end
}

rig__xembed_try() {
    trayer --edge top --align right --widthtype request --height 32 --SetDockType true \
        --SetPartialStrut false --expand true --transparent false >>"$RIG_DIR/trayer.log" 2>&1 &
    RIG_TRAYER_PID=$!
    rig__wait_up 20 "$RIG_TRAYER_PID" rig__panel_window || {
        RIG__WHY="its panel did not appear: $RIG__WHY"
        return 1
    }
}

rig__xembed_end() {
    rig__end "${RIG_TRAYER_PID:-}" TERM
    RIG_TRAYER_PID=""
}

rig_xembed_stop() { rig__xembed_end; }

rig__panel_window() {
    xwininfo -root -tree 2>/dev/null | awk '/"panel": \("panel" "trayer"\)/{print $1; exit}' | grep -q 0x
}

# The icon window: a window below trayer's panel whose WM_CLASS names CLASS.
rig__find_icon() {
    local class=$1 panel
    panel=$(xwininfo -root -tree 2>/dev/null | awk '/"panel": \("panel" "trayer"\)/{print $1; exit}')
    [[ -n $panel ]] || return 1
    xwininfo -tree -id "$panel" 2>/dev/null |
        awk -v c="\"$class\"" 'index($0, "(") && index($0, c) {print $1; exit}' | grep 0x
}

rig_tray_icon_window() {
    local class=$1 deadline=$((${EPOCHREALTIME/./} + 15000000)) id
    while :; do
        id=$(rig__find_icon "$class") && [[ -n $id ]] && {
            echo "$id"
            return 0
        }
        if ((${EPOCHREALTIME/./} > deadline)); then
            rig__say "no tray icon of class $class within 15 s"
            return 1
        fi
        # A tray host that died is started again; the icon comes back into the new one.
        rig_check || return 1
        sleep 0.1
    done
}

# The StatusNotifierItem host: xfce4-panel holding only its status tray, at the top of the
# screen. Its settings come from a file of its settings service, so no first-run dialog asks
# for them; its tray plugin owns org.kde.StatusNotifierWatcher and registers itself as a host.
# No accessibility bus: GTK would otherwise start one more bus daemon.
rig__sni_config() {
    local dir=$HOME/.config/xfce4/xfconf/xfce-perchannel-xml
    mkdir -p "$dir"
    cat >"$dir/xfce4-panel.xml" <<'EOF'
<?xml version="1.0" encoding="UTF-8"?>
<channel name="xfce4-panel" version="1.0">
  <property name="configver" type="int" value="2"/>
  <property name="panels" type="array">
    <value type="int" value="1"/>
    <property name="panel-1" type="empty">
      <property name="position" type="string" value="p=6;x=0;y=0"/>
      <property name="length" type="uint" value="100"/>
      <property name="position-locked" type="bool" value="true"/>
      <property name="size" type="uint" value="32"/>
      <property name="plugin-ids" type="array">
        <value type="int" value="1"/>
      </property>
    </property>
  </property>
  <property name="plugins" type="empty">
    <property name="plugin-1" type="string" value="systray"/>
  </property>
</channel>
EOF
}

rig__sni_host_registered() {
    dbus-send --session --print-reply --dest=org.kde.StatusNotifierWatcher /StatusNotifierWatcher \
        org.freedesktop.DBus.Properties.Get string:org.kde.StatusNotifierWatcher \
        string:IsStatusNotifierHostRegistered 2>/dev/null | grep -q 'boolean true'
}

rig__xfconf_up() {
    dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.NameHasOwner string:org.xfce.Xfconf 2>/dev/null | grep -q 'boolean true'
}

rig_sni_start() {
    rig__sni_config
    rig__up "the StatusNotifierItem host" "$RIG_DIR/sni-host.log" rig__sni_try rig__sni_end
}

rig__sni_try() {
    # The settings service is started here rather than by the bus, so that it is ours to stop
    # and to wait for (nobody else reaps it here).
    if ! rig__alive "${RIG_XFCONF_PID:-}"; then
        /usr/lib/x86_64-linux-gnu/xfce4/xfconf/xfconfd >>"$RIG_DIR/sni-host.log" 2>&1 &
        RIG_XFCONF_PID=$!
        rig__wait_up 20 "$RIG_XFCONF_PID" rig__xfconf_up || {
            RIG__WHY="xfconfd did not come up: $RIG__WHY"
            return 1
        }
    fi
    NO_AT_BRIDGE=1 GTK_A11Y=none xfce4-panel --disable-wm-check >>"$RIG_DIR/sni-host.log" 2>&1 &
    RIG_SNI_PID=$!
    rig__wait_up 20 "$RIG_SNI_PID" rig__sni_host_registered || {
        RIG__WHY="xfce4-panel registered no StatusNotifierItem host: $RIG__WHY"
        return 1
    }
}

rig__sni_end() {
    rig_sni_stop
    rig__xfconf_stop
}

rig_sni_stop() {
    if [[ -n ${RIG_SNI_PID:-} ]]; then
        rig__end "$RIG_SNI_PID" TERM
    fi
    RIG_SNI_PID=""
}

rig__xfconf_stop() {
    if [[ -n ${RIG_XFCONF_PID:-} ]]; then rig__end "$RIG_XFCONF_PID" TERM; fi
    RIG_XFCONF_PID=""
}

rig_sni_items() {
    dbus-send --session --print-reply --dest=org.kde.StatusNotifierWatcher /StatusNotifierWatcher \
        org.freedesktop.DBus.Properties.Get string:org.kde.StatusNotifierWatcher \
        string:RegisteredStatusNotifierItems 2>/dev/null | awk -F'"' 'NF >= 3 { print $2 }'
}

# ---- A Wayland desktop: sway (headless) with waybar as its tray host.
#
#   rig_wayland_start             the bus, sway, waybar and PulseAudio, all as RIG_USER (sway
#                                 will not run as root); exports WAYLAND_DISPLAY, unsets DISPLAY
#   rig_as COMMAND...             runs COMMAND as RIG_USER in the rig's session
#   rig_as_bg COMMAND...          the same in the background; RIG_BG_PID is the command's pid
#
# The bus lets root in as well, so that the test's own calls (dbus-send, playerctl) need no
# wrapper; PulseAudio's clients run as RIG_USER, whose runtime folder it is.

RIG_USER=kestrune-rig
RIG_WAYLAND_SIZE=(1280 800)

rig__user_up() {
    if ! id -u "$RIG_USER" >/dev/null 2>&1; then
        useradd --system --no-create-home --shell /usr/sbin/nologin "$RIG_USER" 2>/dev/null ||
            id -u "$RIG_USER" >/dev/null 2>&1 || {
            rig__say "could not create the user $RIG_USER"
            return 1
        }
    fi
}

rig_as() {
    setpriv --reuid="$(id -u "$RIG_USER")" --regid="$(id -g "$RIG_USER")" --clear-groups -- "$@"
}

rig_as_bg() {
    (exec setpriv --reuid="$(id -u "$RIG_USER")" --regid="$(id -g "$RIG_USER")" --clear-groups -- "$@") &
    RIG_BG_PID=$!
}

# sway's sockets, once it has made them: WAYLAND_DISPLAY and SWAYSOCK (for swaymsg).
rig__sway_ready() {
    local display ipc
    display=$(cd "$XDG_RUNTIME_DIR" && ls wayland-[0-9] 2>/dev/null | head -1)
    ipc=$(ls "$XDG_RUNTIME_DIR"/sway-ipc.*."$RIG_SWAY_PID".sock 2>/dev/null | head -1)
    [[ -n $display && -S $XDG_RUNTIME_DIR/$display && -n $ipc ]] || return 1
    export WAYLAND_DISPLAY=$display SWAYSOCK=$ipc
    rig_as swaymsg -t get_version
}

rig_wayland_start() {
    rig__user_up || return 1
    RIG_DIR=$(mktemp -d /tmp/kestrune-rig.XXXXXX) || return 1
    chmod 700 "$RIG_DIR"
    export RIG_DIR RIG_WAYLAND=1
    export XDG_RUNTIME_DIR=$RIG_DIR
    export HOME=$RIG_DIR/home
    mkdir -p "$HOME/.config/waybar"
    unset XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME DISPLAY
    unset PULSE_SERVER PULSE_SINK PULSE_SOURCE
    printf 'autospawn = no\n' >"$RIG_DIR/client.conf"
    export PULSE_CLIENTCONFIG=$RIG_DIR/client.conf
    trap rig_stop EXIT

    cat >"$RIG_DIR/bus.conf" <<'EOC'
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <include>/usr/share/dbus-1/session.conf</include>
  <policy context="default"><allow user="*"/></policy>
</busconfig>
EOC
    cat >"$RIG_DIR/sway.cfg" <<EOC
output HEADLESS-1 resolution ${RIG_WAYLAND_SIZE[0]}x${RIG_WAYLAND_SIZE[1]} position 0 0
default_border none
focus_follows_mouse no
bar {
    swaybar_command waybar
}
EOC
    printf '{ "layer": "top", "position": "top", "height": 30, "modules-right": ["tray"] }\n' \
        >"$HOME/.config/waybar/config"
    chown -R "$RIG_USER:" "$RIG_DIR"

    rig_as_bg dbus-daemon --config-file="$RIG_DIR/bus.conf" --nofork --nopidfile \
        --address="unix:path=$RIG_DIR/bus"
    RIG_DBUS_PID=$RIG_BG_PID
    export DBUS_SESSION_BUS_ADDRESS=unix:path=$RIG_DIR/bus
    if ! rig__wait_until 30 test -S "$RIG_DIR/bus"; then
        rig__say "dbus-daemon did not start"
        return 1
    fi

    rig__wayland_pulse_up || return 1
    rig__sway_start || return 1
}

# sway with its bar; the bar (waybar) owns the StatusNotifierWatcher once its tray is up.
rig__sway_start() {
    if ! rig__alive "${RIG_SWAY_PID:-}"; then
        # No accessibility bus: GTK (waybar) would otherwise start one more bus daemon.
        WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman NO_AT_BRIDGE=1 \
            GTK_A11Y=none rig_as_bg sway -c "$RIG_DIR/sway.cfg" >>"$RIG_DIR/sway.log" 2>&1
        RIG_SWAY_PID=$RIG_BG_PID
        if ! rig__wait_until 30 rig__sway_ready; then
            rig__say "sway did not come up (see $RIG_DIR/sway.log)"
            return 1
        fi
    fi
    if ! rig__wait_until 30 rig__sni_host_registered; then
        rig__say "waybar registered no StatusNotifierItem host (see $RIG_DIR/sway.log)"
        return 1
    fi
}

rig__wayland_pulse_up() {
    cat >"$RIG_DIR/rig.pa" <<'EOC'
load-module module-native-protocol-unix auth-anonymous=1
load-module module-null-sink sink_name=rig_sink rate=44100 channels=2
set-default-sink rig_sink
set-default-source rig_sink.monitor
EOC
    chown "$RIG_USER:" "$RIG_DIR/rig.pa"
    # Started here as RIG_USER, whose runtime folder the server's socket is in.
    PULSE_STATE_PATH=$RIG_DIR/pulse-state rig_as_bg pulseaudio -n -F "$RIG_DIR/rig.pa" \
        --daemonize=no --exit-idle-time=-1 --log-target=file:"$RIG_DIR/pulse.log"
    RIG_PULSE_PID=$RIG_BG_PID
    if ! rig__wait_until 30 rig_as pactl info; then
        rig__say "PulseAudio did not answer (see $RIG_DIR/pulse.log)"
        return 1
    fi
    RIG_REC_COUNT=$((${RIG_REC_COUNT:-0} + 1))
    export RIG_REC=$RIG_DIR/rec$RIG_REC_COUNT.wav
    rig_as_bg parecord --device=rig_sink.monitor --latency-msec=10 --file-format=wav \
        --rate=$RIG_RATE --channels=2 --format=s16le "$RIG_REC"
    RIG_REC_PID=$RIG_BG_PID
    sleep 2.5
    if ! rig__alive "$RIG_REC_PID"; then
        rig__say "parecord ended at once"
        return 1
    fi
    rig__calibrate || return 1
}

rig__wayland_stop() {
    if [[ -n ${RIG_SWAY_PID:-} ]]; then rig__end "$RIG_SWAY_PID" TERM; fi
    RIG_SWAY_PID=""
}
