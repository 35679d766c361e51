#!/usr/bin/env bash
# Checks that includes point one way. A folder's files may include their own folder's headers
# and those of the folders below it:
#   windows_module -> settings_ui, aux_windows, desktop -> window     (the windows module)
#     -> program -> start_files -> core -> playback -> playback/engine -> platform
#                                                                      (the small program)
# (settings_ui, aux_windows and desktop do not include one another). The small program's
# folders use Qt Core only (no QtGui, QtWidgets, QtDBus or other Qt header) and no header of
# the windows module's folders; playback/engine/ uses no Qt at all.
# Prints every offending line and exits 1 when there is one.
set -uo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"

rank() {
  case $1 in
    platform) echo 0 ;;
    playback/engine) echo 1 ;;
    playback) echo 2 ;;
    core) echo 3 ;;
    start_files) echo 4 ;;
    program) echo 5 ;;
    window) echo 6 ;;
    settings_ui | aux_windows | desktop) echo 7 ;;
    windows_module) echo 8 ;;
    *) echo -1 ;;
  esac
}

# The folder a path belongs to (playback/engine before playback).
folder_of() {
  case $1 in
    playback/engine/*) echo playback/engine ;;
    */*) echo "${1%%/*}" ;;
    *) echo "" ;;
  esac
}

qt_core_dir=
for d in /usr/include/x86_64-linux-gnu/qt6/QtCore /usr/include/qt6/QtCore; do
  [[ -d $d ]] && qt_core_dir=$d && break
done

bad=0
# The folders of the small program; everything ranked above them is the windows module's.
small_program_top=$(rank program)

report() {
  echo "check_includes: $1" >&2
  bad=1
}

for dir in platform playback/engine playback core start_files program window settings_ui \
  aux_windows desktop windows_module; do
  [[ -d $dir ]] || continue
  own=$(rank "$dir")
  while IFS= read -r file; do
    # playback/ is scanned without its engine folder, which has its own rules.
    [[ $dir == playback && $file == playback/engine/* ]] && continue
    while IFS=: read -r line text; do
      if [[ $text =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\"([^\"]+)\" ]]; then
        target=${BASH_REMATCH[1]}
        other=$(folder_of "$target")
        [[ -z $other || $other == "$dir" ]] && continue
        theirs=$(rank "$other")
        if ((own <= small_program_top && theirs > small_program_top)); then
          report "$file:$line includes $target (the small program may not use the windows module's $other)"
        elif ((theirs < 0 || theirs >= own)); then
          report "$file:$line includes $target ($dir may not use $other)"
        fi
      elif [[ $text =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\<(Q[A-Za-z0-9_/]*)\> ]]; then
        header=${BASH_REMATCH[1]}
        case $dir in
          playback/engine)
            report "$file:$line includes <$header> (the engine has no Qt)" ;;
          platform | playback | core | start_files | program)
            if [[ $header == Qt*/* ]]; then
              [[ $header == QtCore/* ]] || report "$file:$line includes <$header> (the small program uses Qt Core only)"
            elif [[ -n $qt_core_dir && ! -e $qt_core_dir/$header ]]; then
              report "$file:$line includes <$header>, which is not Qt Core's (the small program uses Qt Core only)"
            fi ;;
        esac
      fi
    done < <(grep -n '#[[:space:]]*include' "$file")
  done < <(find "$dir" -type f \( -name '*.h' -o -name '*.cpp' \) | sort)
done

if ((bad)); then
  echo "check_includes: includes point the wrong way (see above)" >&2
  exit 1
fi
echo "check_includes: every include points down"
