#!/bin/sh
# Sarvondel Studio updater: waits for the app to quit, replaces it and opens the new version.
# Arguments: the app's process id, its start time (field 22 of /proc/<pid>/stat), the app folder, the
# new folder and the unpacking folder.
set -f
pid=$1 start=$2 app=$3 new=$4 extract=$5
# The app runs while its process exists, is no zombie and has the same start time (so a new process
# that got the same id does not count).
running() {
    stat=$(cat "/proc/$pid/stat" 2>/dev/null) || return 1
    set -- ${stat##*) }
    [ "$1" != Z ] && [ "$1" != X ] && [ "${20}" = "$start" ]
}
while running; do sleep 0.3; done
rm -rf "$app.old"
if mv "$app" "$app.old"; then
    if cp -a "$new" "$app"; then rm -rf "$app.old"; else rm -rf "$app"; mv "$app.old" "$app"; fi
fi
"$app/bin/SarvondelStudio" </dev/null >/dev/null 2>&1 &
rm -rf "$extract"
