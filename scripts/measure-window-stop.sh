#!/usr/bin/env bash
# A large run in the real window, as a person drives it, under a virtual X server: 3 recipients x 3,000
# compositions (9,000 KDMs), once to the end and once stopped in the middle with a click on "Stop!".
# Prints the KDMs written after the Stop click (sent through XTest from the measuring process and timed
# when the X server has its release), the seconds from the last KDM file to the closing line in the log,
# and the program's peak memory. The window's idle look returning (Quit enabled again) is
# the moment the closing line is in the log: the same slot appends it and ends the running state.
# A picture of the window after the stopped run is left in <build-dir>/measure-window-stop.png.
#
# usage: scripts/measure-window-stop.sh [build-dir]
set -euo pipefail

source "$(dirname "$0")/window-session.sh"
window_session_start "$0" "${1:-build}"

program="$build_dir/app/kelvora-kdm-vozururar"
servers="$build_dir/Example Certificates/Example Server Certificates"
data="$(mktemp -d)"
pid=""
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null; rm -rf "$data"' EXIT
digest="$data/large.dcpdig"
output="$data/KDMs"
mkdir -p "$output"
"$build_dir/tests/app/make_example_digest" "$digest" --compositions 3000 > /dev/null

window_session_settings "$data" "$(printf '[KDMDefaults]\nDefaultOutputFolder=%s\n[KDMDefaultDevices]\nDefaultServerCertificatesInputFolder=%s\n[SoftwareUpdate]\ncheckOnStartup=false\n' "$output" "$servers")"

export XDG_DATA_HOME="$data" QT_QPA_PLATFORM=xcb
"$program" "$digest" > "$data/program.log" 2>&1 &
pid=$!

# The first start asks for the password of the tool's own new set: typed twice, then Return.
dialog="$(timeout 60 xdotool search --sync --onlyvisible --name 'Kelvora KDM Vozururar' | head -1)"
sleep 1
xdotool windowactivate --sync "$dialog" 2>/dev/null || true
xdotool type --delay 40 'Measure2026' && xdotool key Tab && xdotool type --delay 40 'Measure2026'
xdotool key Return
# A dialog that did not take the password is cancelled: a digest needs no own set.
sleep 2
if xdotool search --onlyvisible --name 'Kelvora KDM Vozururar' 2>/dev/null | grep -qx "$dialog"; then
  echo "note: the password dialog did not take the typed password; it is cancelled" >&2
  xdotool windowactivate --sync "$dialog" 2>/dev/null || true
  xdotool key Escape
fi

window_session_main_window
# The output folder is taken in the folder dialog, which starts in the stored one.
xdotool mousemove $((X + WIDTH - 48)) $((Y + 342)) click 1
sleep 1.5
xdotool key Return
sleep 1

python3 -u - "$pid" "$output" "$X" "$Y" "$WIDTH" "$HEIGHT" "$build_dir/measure-window-stop.png" <<'PYTHON'
import ctypes, os, subprocess, sys, time

pid, output = int(sys.argv[1]), sys.argv[2]
left, top, width, height = (int(v) for v in sys.argv[3:7])
picture = sys.argv[7]

x11 = ctypes.CDLL("libX11.so.6")
class XImage(ctypes.Structure):
    _fields_ = [(name, ctypes.c_int) for name in ("width", "height", "xoffset", "format")] + [
        ("data", ctypes.c_void_p)] + [(name, ctypes.c_int) for name in (
            "byte_order", "bitmap_unit", "bitmap_bit_order", "bitmap_pad", "depth", "bytes_per_line",
            "bits_per_pixel")]
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XDefaultRootWindow.restype = ctypes.c_ulong
x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x11.XGetImage.restype = ctypes.POINTER(XImage)
x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                          ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
x11.XFree.argtypes = [ctypes.c_void_p]
x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
# Clicks go from this process through XTest, so no helper program's start-up lies between the moment
# taken and the click.
xtest = ctypes.CDLL("libXtst.so.6")
xtest.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int,
                                       ctypes.c_ulong]
xtest.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
display = x11.XOpenDisplay(None)
root = x11.XDefaultRootWindow(display)

# The bottom of the window left of the Generate button: the Quit button and the tab widget's edge,
# which look different while a run is live.
strip = (left, top + height - 70, width - 130, 50)

def grab():
    image = x11.XGetImage(display, root, strip[0], strip[1], strip[2], strip[3], 0xFFFFFFFF, 2)
    data = ctypes.string_at(image.contents.data, image.contents.bytes_per_line * strip[3])
    x11.XFree(image.contents.data)
    x11.XFree(image)
    return data

def kdms():
    return [entry for entry in os.scandir(output) if entry.name.endswith(".kdm.xml")]

def move(x, y):
    xtest.XTestFakeMotionEvent(display, -1, x, y, 0)
    x11.XSync(display, 0)

# Returns the moment the X server has the release: XSync comes back once the server has handled it.
def click(x, y):
    move(x, y)
    xtest.XTestFakeButtonEvent(display, 1, 1, 0)
    x11.XSync(display, 0)
    xtest.XTestFakeButtonEvent(display, 1, 0, 0)
    x11.XSync(display, 0)
    return time.time()

def wait_for(condition, seconds, what):
    deadline = time.monotonic() + seconds
    while not condition():
        if time.monotonic() > deadline:
            sys.exit("timed out waiting for " + what)
        time.sleep(0.002)

generate = (left + width - 62, top + height - 42)

def run(stop_after):
    for entry in kdms():
        os.remove(entry.path)
    move(left + 300, top + 200)
    time.sleep(0.5)
    idle = grab()
    click(*generate)
    wait_for(lambda: grab() != idle, 30, "the run to start")
    wait_for(lambda: len(kdms()) > 0, 60, "the first KDM (does a message box show?)")
    time.sleep(0.3)
    running = grab()
    after_click = None
    if stop_after:
        wait_for(lambda: len(kdms()) >= stop_after, 600, "%d KDMs" % stop_after)
        # A button acts when it is let go: a KDM file last written after the X server had the release
        # counts as written after the click.
        clicked = click(*generate)
    wait_for(lambda: grab() != running, 1200, "the run's closing line")
    ended = time.time()
    files = kdms()
    last_file = max(entry.stat().st_mtime for entry in files) if files else ended
    if stop_after:
        after_click = sum(1 for entry in files if entry.stat().st_mtime > clicked)
    return len(files), ended - last_file, after_click

written, full_lag, _ = run(0)
print("full run:    %d KDMs written; %.3f s from the last KDM file to the closing line" % (written, full_lag))
written, stop_lag, after_click = run(4500)
# What the person sees after the stopped run: the end of the log.
time.sleep(0.5)
subprocess.run(["import", "-window", "root", "-crop", "%dx%d+%d+%d" % (width, height, left, top), picture],
               check=False)
print("stopped run: %d KDMs written; %.3f s from the last KDM file to the closing line" % (written, stop_lag))
with open("/proc/%d/status" % pid) as status:
    peak = next(int(line.split()[1]) for line in status if line.startswith("VmHWM:"))
print()
print("KDMs written after the Stop click:                 %d (aim: under 20)" % after_click)
print("seconds from the last KDM file to the closing line: %.3f (aim: under 0.5)" % max(full_lag, stop_lag))
print("peak memory of the program:                        %.0f MB (aim: under 150)" % (peak / 1024.0))
PYTHON
