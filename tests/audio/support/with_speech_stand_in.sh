#!/usr/bin/env bash
# with_speech_stand_in.sh PROGRAM COMMAND...: runs COMMAND with the stand-in program started.
set -euo pipefail
lib=$(cd "$(dirname "$0")/../../../scripts/lib" && pwd)
source "$lib/services.sh"
source "$lib/speech_stand_in.sh"
program=$1
shift
trap stop_speech_stand_in EXIT
start_speech_stand_in "$program"
"$@"
