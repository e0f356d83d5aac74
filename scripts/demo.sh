#!/usr/bin/env bash
# Runs the main job on example inputs that the project makes itself: the example certificates (made by
# the system's own certificate creation into "Example Certificates" beside the executable's folder, where
# the program looks for them), an example DCP Digest, then the command line into a folder of the build.
set -euo pipefail

build_dir="${1:-build}"
build_dir="$(cd "$build_dir" && pwd)"
program="$build_dir/app/kelvora-kdm-vozururar"
examples="$build_dir/Example Certificates"
demo_dir="$build_dir/demo"
digest="$demo_dir/Example.dcpdig"
output="$demo_dir/KDMs"

if [ ! -f "$examples/Example Signer Certificates/Example Signer Leaf.privkey.pem" ]; then
  "$build_dir/tests/app/make_example_certificates" "$examples" --recipients 3
fi
mkdir -p "$demo_dir"
if [ ! -f "$digest" ]; then
  "$build_dir/tests/app/make_example_digest" "$digest" --compositions 2 --keys 3
fi

# The demo keeps its settings inside the build, away from the user's own.
export XDG_DATA_HOME="$demo_dir/data"
rm -rf "$output"

echo "Running: kelvora-kdm-vozururar -d \"$digest\" -i \"$examples/Example Server Certificates\" -o \"$output\" -v 7 -a \"Demo KDM\""
status=0
"$program" -d "$digest" -i "$examples/Example Server Certificates" -o "$output" -v 7 -a "Demo KDM" || status=$?

echo "Exit code: $status"
echo "KDMs written to \"$output\":"
ls -1 "$output" 2>/dev/null || true
echo
echo "The program is $program (without options it opens its window; -h lists the options)."
echo "Its user manual is $build_dir/doc/Kelvora KDM Vozururar User Manual.pdf."
exit "$status"
