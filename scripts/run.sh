#!/usr/bin/env bash
# Sets up, builds and runs mbsim on its default platform; arguments go to mbsim.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake --preset host >/dev/null
cmake --build --preset host --target mbsim
exec build/host/tools/mbsim/mbsim "$@"
