#!/usr/bin/env bash
# Pictures of the real program under a virtual X server: the window before and after a run on the demo's
# example inputs, and each menu open. Written to <build>/screenshots/; those that the user manual shows
# also to docs/pictures/.
set -euo pipefail

source "$(dirname "$0")/window-session.sh"
window_session_start "$0" "${1:-build}"

shots="$build_dir/screenshots"
data="$(mktemp -d)"
# The pictures show the paths of the program's files and folders: they are those of an example folder,
# not of the machine that makes the pictures. The program is installed there, with the demo's example
# certificates beside its folder, where it finds them, and the demo's digest.
example="/tmp/Kelvora Example"
if [ -e "$example" ] && [ ! -f "$example/.made-for-screenshots" ]; then
  echo "\"$example\" exists and was not made by this script: move it away first" >&2
  exit 1
fi
rm -rf "$example"
mkdir -p "$example"
touch "$example/.made-for-screenshots"
trap 'rm -rf "$data" "$example"' EXIT
cmake --install "$build_dir" --prefix "$example" > /dev/null
cp -R "$build_dir/Example Certificates" "$example/"
cp "$build_dir/demo/Example.dcpdig" "$example/"
program="$example/bin/kelvora-kdm-vozururar"
digest="$example/Example.dcpdig"
output="$example/KDMs"
mkdir -p "$shots" "$output"
rm -f "$shots"/*.png

# A first start in a data folder of its own: the output folder preset, everything else the defaults.
window_session_settings "$data" "$(printf '[KDMDefaults]\nDefaultOutputFolder=%s\n[SoftwareUpdate]\ncheckOnStartup=false\n' "$output")"

export XDG_DATA_HOME="$data" QT_QPA_PLATFORM=xcb
"$program" "$digest" > "$data/program.log" 2>&1 &
pid=$!

shoot() {
  sleep 0.6
  # From the window's corner, wherever it was placed (centred on a screen without a window manager).
  import -window root -crop "$((WIDTH + 260))x$((HEIGHT + 200))+$((left > 0 ? left : 0))+$((${top:-0} > 0 ? ${top:-0} : 0))" \
    "$shots/$1.png"
}

# A first start creates the tool's own certificate set: its new password is asked before the window
# shows (the dialog carries the application's name, as the window does). A person types it where the
# dialog puts the keyboard focus, the password field, repeats it in the next field and presses Return.
dialog="$(xdotool search --sync --onlyvisible --name 'Kelvora KDM Vozururar')"
sleep 1
eval "$(xdotool getwindowgeometry --shell "$dialog")"
left=0 WIDTH=$((X + WIDTH)) HEIGHT=$((Y + HEIGHT))
shoot 00-first-start-password
xdotool windowactivate --sync "$dialog" 2>/dev/null || true
xdotool type --delay 40 'Screenshot26'
xdotool key Tab
xdotool type --delay 40 'Screenshot26'
shoot 00-first-start-password-typed
xdotool key Return
sleep 2
if xdotool search --onlyvisible --name 'Kelvora KDM Vozururar' 2>/dev/null | grep -qx "$dialog"; then
  echo "the first-start password dialog did not take the password typed into it" >&2
  exit 1
fi

window_session_main_window
left=$X top=$Y

click() {
  xdotool mousemove "$1" "$2" click 1
}
hover() {
  xdotool mousemove "$1" "$2"
}
close_menus() {
  xdotool key Escape key Escape key Escape
  sleep 0.3
}

shoot 01-window-before-run

# The menu bar's entries "Options" and "?"; submenus are reached with the keyboard.
menu_y=$((top + 10))
click $((left + 25)) "$menu_y"
shoot 02-menu-options
xdotool key --delay 80 Down Down Down Down Down Down Right
shoot 03-menu-audio-forensic-marking
xdotool key --delay 80 Left Down Down Right
shoot 04-menu-distribution-kdm
close_menus
click $((left + 68)) "$menu_y"
shoot 05-menu-help
xdotool key --delay 80 Down Down Right
shoot 06-menu-check-for-updates
close_menus

# The output folder is chosen in the folder dialog, which starts in the stored one.
click $((left + WIDTH - 48)) $((top + 342))
sleep 1.5
shoot 07-output-folder-chooser
xdotool key Return
sleep 1

# Generate sits at the bottom right, above the status bar.
click $((left + WIDTH - 62)) $((top + HEIGHT - 42))
for _ in $(seq 1 60); do
  if [ "$(ls "$output" | grep -c 'kdm.xml$' || true)" -ge 6 ]; then break; fi
  sleep 0.5
done
sleep 1
shoot 08-window-after-run

# About (F6, modeless) with the S/N of the own set made at the first start, and the date and time
# dialog of the start field.
certificates="$settings_dir/Certificates"
ls "$certificates"/*.cert.sha256.crt > /dev/null 2>&1 ||
  { echo "no own certificate set was made at the first start" >&2; exit 1; }
hover $((left + 300)) $((top + 200))
xdotool key F6
shoot 09-about-dialog
# About is modeless: a click gives it the focus, Escape closes it.
click $((left + 300)) $((top + 150))
xdotool key Escape
click $((left + 70)) $((top + 43))
click $((left + WIDTH - 48)) $((top + 235))
sleep 1
shoot 10-date-time-dialog

# The signature setup (Ctrl+D, modeless) and the request of the own certificate set, the last entry of
# "Distribution KDM" in "Options". Without a window manager, keys go to the window given the focus.
focus_key() {
  xdotool windowraise "$1" windowfocus --sync "$1" 2>/dev/null || true
  xdotool key "$2"
  sleep 0.5
}
# A dialog larger than the window's picture: the picture takes in both.
shoot_with() {
  local main_width=$WIDTH main_height=$HEIGHT
  for candidate in $(xdotool search --onlyvisible --name "$1" 2>/dev/null || true); do
    [ "$candidate" = "$window" ] && continue
    eval "$(xdotool getwindowgeometry --shell "$candidate")"
    WIDTH=$((X + WIDTH - left > WIDTH ? X + WIDTH - left : WIDTH))
    HEIGHT=$((Y + HEIGHT - top > HEIGHT ? Y + HEIGHT - top : HEIGHT))
  done
  shoot "$2"
  WIDTH=$main_width HEIGHT=$main_height
}
# The calendar's Cancel sits in its bottom right corner.
for calendar in $(xdotool search --onlyvisible --name '^Calender$' 2>/dev/null || true); do
  eval "$(xdotool getwindowgeometry --shell "$calendar")"
  click $((X + WIDTH - 55)) $((Y + HEIGHT - 25))
  sleep 0.5
done
eval "$(xdotool getwindowgeometry --shell "$window")"
# The pointer goes out of the way: a button under it would show lit.
eval "$(xdotool getdisplaygeometry --shell)"
hover $((WIDTH - 1)) $((HEIGHT - 1))
eval "$(xdotool getwindowgeometry --shell "$window")"
focus_key "$window" ctrl+d
# Centred on the narrower window, the dialog would start left of the screen: it is moved into the
# window's corner, so that the picture shows all of it.
for setup in $(xdotool search --onlyvisible --name '^Signature Setup$' 2>/dev/null || true); do
  xdotool windowmove --sync "$setup" "$left" "$top" 2>/dev/null || xdotool windowmove "$setup" "$left" "$top"
done
sleep 0.5
eval "$(xdotool getwindowgeometry --shell "$window")"
shoot_with '^Signature Setup$' 21-signature-setup-dialog
for setup in $(xdotool search --onlyvisible --name '^Signature Setup$' 2>/dev/null || true); do
  import -window "$setup" "$shots/21-signature-setup-dialog-alone.png"
done
for setup in $(xdotool search --onlyvisible --name '^Signature Setup$' 2>/dev/null || true); do
  focus_key "$setup" Escape
done
xdotool windowfocus --sync "$window" 2>/dev/null || true
click $((left + 25)) "$menu_y"
xdotool key --delay 80 Down Down Down Down Down Down Down Down Right Down Down Return
sleep 1
shoot_with 'Kelvora KDM Vozururar' 22-certificate-request-dialog
for request in $(xdotool search --onlyvisible --name 'Kelvora KDM Vozururar' 2>/dev/null || true); do
  [ "$request" = "$window" ] || focus_key "$request" Escape
done

kill "$pid" 2>/dev/null || true
wait "$pid" 2>/dev/null || true
# The "Do not show again" box, and the dialogs once more on their own, drawn by a small program.
QT_QPA_PLATFORM=offscreen "$build_dir/tests/gui/gui_dialog_screenshots" "$shots"

# The update dialog as the start-up check shows it: a feed of a newer version, served on 127.0.0.1.
feed_dir="$data/feed"
update_data="$data/update"
update_settings="$update_data/Wendelmark ZOR/Kelvora KDM Vozururar+"
mkdir -p "$feed_dir" "$update_settings"
cat > "$feed_dir/feed.xml" <<'FEED'
<?xml version="1.0" encoding="UTF-8"?>
<update>
  <name>Kelvora KDM Vozururar</name>
  <producer>Wendelmark ZOR</producer>
  <currentVersion>1.5.0</currentVersion>
  <versionList release="2026-12-01">
    <miscellaneous>
      <item>This release is recommended for all users.</item>
    </miscellaneous>
    <changes>
      <item status="critical">Distribution KDMs are checked against their signer before use.</item>
      <item status="warning">Settings of version 1.3 are converted on the first start.</item>
      <item>Faster generation for large recipient folders.</item>
    </changes>
    <features>
      <item>Audio forensic marking per channel.</item>
      <item>Recipient folders may hold certificate chains.</item>
    </features>
    <annotations/>
  </versionList>
  <contact>
    <line>kdm-support@wendelmark.example</line>
    <line>+1 555 0100</line>
  </contact>
</update>
FEED
python3 -u -m http.server 0 --bind 127.0.0.1 --directory "$feed_dir" > "$data/feed.log" 2>&1 &
feed_pid=$!
trap 'kill "$feed_pid" "$pid" 2>/dev/null || true; rm -rf "$data" "$example"' EXIT
port=""
for _ in $(seq 1 50); do
  port="$(sed -n 's/.* port \([0-9][0-9]*\).*/\1/p' "$data/feed.log" | head -1)"
  if [ -n "$port" ]; then break; fi
  sleep 0.1
done
printf '[SoftwareUpdate]\nlocation=http://127.0.0.1:%s/feed.xml\n' "$port" > "$update_settings/settings.ini"
# The own set of the first start, so that this start asks no password before it checks.
cp -r "$settings_dir/Certificates" "$update_settings/"
XDG_DATA_HOME="$update_data" "$program" > "$data/update.log" 2>&1 &
pid=$!
dialog="$(timeout 60 xdotool search --sync --onlyvisible --name '^Version Information$' | head -1)"
sleep 1
import -window "$dialog" "$shots/11-update-dialog.png"
kill "$pid" 2>/dev/null || true
wait "$pid" 2>/dev/null || true
pid=""

# The pictures that the user manual shows, cut to what they show, without the time they were taken.
pictures="$here/../docs/pictures"
mkdir -p "$pictures"
# A window taken alone ("whole") keeps its margins, which trimming would cut to its frames' edges.
manual_picture() {
  local cut=(-trim +repage)
  [ "${3:-}" = whole ] && cut=()
  convert "$shots/$1.png" "${cut[@]}" -strip "$pictures/$2.png"
}
manual_picture 01-window-before-run main-window
manual_picture 02-menu-options menu-options
manual_picture 08-window-after-run output-tab
manual_picture 10-date-time-dialog date-time-dialog
manual_picture 21-signature-setup-dialog-alone signature-setup whole

echo "Screenshots in $shots:"
ls -1 "$shots"
echo "The manual's pictures in $(cd "$pictures" && pwd):"
ls -1 "$pictures"
