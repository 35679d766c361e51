#!/usr/bin/env bash
# The program and its gui module as built: the program loads none of the GUI's libraries
# at start (they come with the module) but every decoder library, and the module defines
# none of the program's own symbols (one copy of each class: the module uses the program's).
# TagLib, which the media controls read song tags with, comes with the module.
# Usage: windows_module.sh PROGRAM MODULE
set -euo pipefail
program=$1 module=$2
bad=0
complain() {
    echo "FAIL: $*" >&2
    bad=1
}

needed() { readelf -d "$1" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'; }
program_needs=$(needed "$program")
module_needs=$(needed "$module")
for library in libQt6Gui libQt6Widgets libQt6DBus libQt6Network libxcb libtag libX11 libGL; do
    grep -q "^$library\.so" <<<"$program_needs" && complain "the program loads $library at start"
done
for library in libQt6Core libmpg123 libFLAC libvorbisfile libopusfile libwavpack libpulse; do
    grep -q "^$library\.so" <<<"$program_needs" || complain "the program does not load $library"
done
for library in libQt6Widgets libQt6DBus libtag; do
    grep -q "^$library\.so" <<<"$module_needs" || complain "the module does not load $library"
done

# Strong definitions (code, data, read-only data, bss) in the dynamic symbol tables, without
# the linker's own section markers. Weak ones (inline functions, template instances) may come
# twice; the program's copy is the one used.
strong() {
    nm -D --defined-only "$1" |
        awk '$2 ~ /^[TDBRG]$/ && $3 !~ /^(__bss_start|_edata|_end|_init|_fini)$/ { print $3 }' |
        sort -u
}
strong "$program" >"${TMPDIR:-/tmp}/program_symbols.$$"
strong "$module" >"${TMPDIR:-/tmp}/module_symbols.$$"
trap 'rm -f "${TMPDIR:-/tmp}/program_symbols.$$" "${TMPDIR:-/tmp}/module_symbols.$$"' EXIT
[[ -s ${TMPDIR:-/tmp}/program_symbols.$$ ]] || complain "the program exports nothing"
grep -qx '_ZN16PlayerController16staticMetaObjectE' "${TMPDIR:-/tmp}/program_symbols.$$" ||
    complain "the program does not export the controller's class"
grep -qx 'KestruneRunWindows' "${TMPDIR:-/tmp}/module_symbols.$$" ||
    complain "the module has no entry"
both=$(comm -12 "${TMPDIR:-/tmp}/program_symbols.$$" "${TMPDIR:-/tmp}/module_symbols.$$")
if [[ -n $both ]]; then
    complain "the module defines symbols of the program again:"
    c++filt <<<"$both" | sed -n 1,20p >&2
fi
exit $bad
