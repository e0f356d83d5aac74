#!/usr/bin/env bash
# Runs the main job on example inputs that the project makes itself.
set -euo pipefail
echo "The command-line generation is not built yet: there is no main job to run." >&2
exit 1
