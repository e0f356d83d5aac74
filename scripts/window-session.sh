# Sourced by the scripts that drive the real window under a virtual X server (screenshots, measuring).

# Sets build_dir (absolute) and here; outside the virtual server it makes the demo's inputs (the
# example certificates beside the program, where it finds its signer, and the example digest) and
# runs the calling script again under xvfb-run.
window_session_start() {
  local script="$1"
  build_dir="${2:-build}"
  build_dir="$(cd "$build_dir" && pwd)"
  here="$(cd "$(dirname "$script")" && pwd)"
  if [ -z "${WINDOW_SESSION_INNER:-}" ]; then
    bash "$here/demo.sh" "$build_dir" > /dev/null
    export WINDOW_SESSION_INNER=1
    exec xvfb-run -a -s "-screen 0 1280x1024x24" bash "$script" "$build_dir"
  fi
}

# A first start with a data folder of its own ($1): settings.ini gets the text $2. Sets settings_dir.
window_session_settings() {
  settings_dir="$1/Wendelmark ZOR/Kelvora KDM Vozururar+"
  mkdir -p "$settings_dir"
  printf '%s' "$2" > "$settings_dir/settings.ini"
}

# Waits (up to a minute) for the main window (the widest window of the program) and sets its
# id and geometry: window, X, Y, WIDTH, HEIGHT.
window_session_main_window() {
  local candidate
  window=""
  for _ in $(seq 1 120); do
    for candidate in $(xdotool search --onlyvisible --name 'Kelvora KDM Vozururar' 2>/dev/null || true); do
      eval "$(xdotool getwindowgeometry --shell "$candidate")"
      if [ "$WIDTH" -ge 700 ]; then window=$candidate; break 2; fi
    done
    sleep 0.5
  done
  [ -n "$window" ] || { echo "the main window did not show" >&2; exit 1; }
  sleep 1
  eval "$(xdotool getwindowgeometry --shell "$window")"
}
