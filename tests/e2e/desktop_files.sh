#!/usr/bin/env bash
# What `cmake --install` gives the desktop, checked by the desktop's own validators: the
# desktop entry (desktop-file-validate), the AppStream metainfo (appstreamcli validate), the
# icons under the application id (an SVG and the PNG sizes trays ask for) and the manual page
# (man -l, and groff with every warning on). The metainfo names the entry, the icon, the MIME types
# the entry opens and a screenshot whose file is in the tree.
set -euo pipefail
source "$(dirname "$0")/lib.sh"

ID=org.kestrune.Kestrune
WORK=$(mktemp -d /tmp/kestrune-desktop-files.XXXXXX)
trap 'rm -rf "$WORK"' EXIT
PREFIX=$WORK/usr
cmake --install "$KESTRUNE_BUILD_DIR" --prefix "$PREFIX" >"$WORK/install.log" 2>&1 ||
    fail "cmake --install: $(cat "$WORK/install.log")"

DESKTOP=$PREFIX/share/applications/$ID.desktop
[[ -f $DESKTOP ]] || fail "no desktop entry $ID.desktop: $(ls "$PREFIX/share/applications")"
out=$(desktop-file-validate "$DESKTOP" 2>&1) || fail "desktop-file-validate: $out"
[[ -z $out ]] || fail "desktop-file-validate: $out"
echo "desktop-file-validate $ID.desktop: no remark"
grep -qxF "Icon=$ID" "$DESKTOP" || fail "the entry's icon is not $ID"
grep -qxF "StartupWMClass=kestrune" "$DESKTOP" || fail "the entry names no window class"

METAINFO=$PREFIX/share/metainfo/$ID.metainfo.xml
[[ -f $METAINFO ]] || fail "no metainfo $ID.metainfo.xml"
out=$(appstreamcli validate --no-net --explain "$METAINFO" 2>&1) || fail "appstreamcli validate: $out"
echo "appstreamcli validate --no-net: $out"
# Anything beyond pedantic remarks (infos, warnings) counts.
grep -E '^[IWE]: ' <<<"$out" && fail "appstreamcli has remarks"
python3 - "$METAINFO" "$DESKTOP" "$KESTRUNE_SOURCE" "$ID" <<'PY' || fail "the metainfo's contents"
import sys, xml.etree.ElementTree as ET, os, struct
metainfo, desktop, source, app = sys.argv[1:]
root = ET.parse(metainfo).getroot()
def need(cond, what):
    if not cond:
        print("metainfo:", what); sys.exit(1)
need(root.findtext("id") == app, "id")
need(root.findtext("summary"), "no summary")
need(root.find("description/p") is not None, "no description")
need(root.find("content_rating[@type='oars-1.1']") is not None, "no OARS content rating")
need(root.findtext("launchable[@type='desktop-id']") == app + ".desktop", "launchable")
need(root.findtext("icon") == app, "icon")
types = [m.text for m in root.findall("provides/mediatype")]
entry = [l for l in open(desktop) if l.startswith("MimeType=")][0].strip()[9:].rstrip(";").split(";")
need(types == entry, f"media types {types} are not the entry's {entry}")
image = root.find("screenshots/screenshot[@type='default']/image")
need(image is not None, "no default screenshot")
name = os.path.basename(image.text)
shot = os.path.join(source, "resources", "desktop", name)
need(os.path.isfile(shot), f"the screenshot {name} is not in resources/desktop/")
with open(shot, "rb") as f:
    head = f.read(24)
need(head[:8] == b"\x89PNG\r\n\x1a\n", "the screenshot is not a PNG")
w, h = struct.unpack(">II", head[16:24])
need((str(w), str(h)) == (image.get("width"), image.get("height")),
     f"the screenshot is {w}x{h}, the metainfo says {image.get('width')}x{image.get('height')}")
print(f"metainfo: summary, description, OARS, {len(types)} media types, screenshot {name} {w}x{h}")
PY

ICONS=$PREFIX/share/icons/hicolor
svg=$ICONS/scalable/apps/$ID.svg
[[ -f $svg ]] || fail "no scalable icon"
python3 -c 'import sys, xml.etree.ElementTree as ET
r = ET.parse(sys.argv[1]).getroot()
sys.exit(r.tag != "{http://www.w3.org/2000/svg}svg" or r.get("viewBox") is None)' "$svg" ||
    fail "the scalable icon is not an SVG with a viewBox"
for size in 16 22 24 32 48 64 128 256; do
    icon=$ICONS/${size}x$size/apps/$ID.png
    [[ $(identify -format '%wx%h' "$icon" 2>/dev/null) == "${size}x$size" ]] ||
        fail "no $size px icon $icon"
done
echo "icons: scalable SVG, PNG 16 22 24 32 48 64 128 256"

MANPAGE=$PREFIX/share/man/man1/kestrune.1.gz
[[ -f $MANPAGE ]] || fail "no manual page"
out=$(MANWIDTH=80 man -l "$MANPAGE" 2>&1 >"$WORK/man.txt") || fail "man -l: $out"
[[ -z $out ]] || fail "man -l says: $out"
# groff itself with every warning on (-ww; "-wall" leaves out undefined macros).
warnings=$(zcat "$MANPAGE" | groff -man -Tutf8 -ww -z 2>&1) || fail "groff: $warnings"
[[ -z $warnings ]] || fail "groff warns: $warnings"
for heading in NAME SYNOPSIS DESCRIPTION OPTIONS FILES ENVIRONMENT "EXIT STATUS"; do
    grep -qx "$heading" "$WORK/man.txt" || fail "the manual page has no $heading"
done
for word in --help --version KESTRUNE_AUDIO options.ini XDG_CONFIG_HOME; do
    grep -qF -- "$word" "$WORK/man.txt" || fail "the manual page does not mention $word"
done
# Every option the program's --help names is in the manual page.
for option in $("$KESTRUNE_BUILD_DIR/kestrune/kestrune" --help | grep -o -- '--[a-z]\+' | sort -u); do
    grep -qF -- "$option" "$WORK/man.txt" || fail "--help names $option, the manual page does not"
done
MANPATH=$PREFIX/share/man man -w kestrune >/dev/null 2>&1 || fail "man does not find kestrune under the prefix"
echo "PASS"
