#!/bin/sh
# Sarvondel Studio updater: waits for the app to quit, puts the new version in its place and opens it.
# Arguments: the app's process id, its start time (field 22 of /proc/<pid>/stat), the app folder, the
# new folder, the unpacking folder, the helper that exchanges two folders' names, the record file and
# the new version.
#
# The new folder is copied whole beside the app folder (same parent, so same file system) under a
# scratch name of this run's own, then the helper flushes it and exchanges the two names in one rename:
# the app folder is the old or the new version whole at every moment. Each step is written to the record
# before it is taken, with the new folder's identity once it is copied; the program's next start reads
# it to tell what became of the update (the app folder with that identity holds the new version, however
# the run ended) and, after a run that was cut, removes the scratch folder, whichever version it holds by
# then. Nothing else is removed but the unpacking folder.
# File descriptor 9, when open, holds the update lock; the started program does not get it.
set -f
pid=$1 start=$2 app=$3 new=$4 extract=$5 helper=$6 record=$7 version=$8
parent=${app%/*} name=${app##*/}
stage= made= inode= reason=

# The app runs while its process exists, is no zombie and has the same start time (so a new process
# that got the same id does not count).
running() {
    stat=$(cat "/proc/$pid/stat" 2>/dev/null) || return 1
    set -- ${stat##*) }
    [ "$1" != Z ] && [ "$1" != X ] && [ "${20}" = "$start" ]
}

# The ids of the app folder's open windows: processes that run its program (the very file, by its
# identity) and hold the folder itself open, as every start does from the end of its wait for an update
# until it ends. A start that waits for this update holds nothing of the folder: it starts again from the
# folder once the update ends, and is no window here.
others() {
    set +f
    for exe in /proc/[0-9]*/exe; do
        [ "$exe" -ef "$app/bin/SarvondelStudio" ] || continue
        for fd in "${exe%/exe}"/fd/*; do
            [ "$fd" -ef "$app" ] && exe=${exe%/exe} && printf '%s ' "${exe#/proc/}" && break
        done
    done
    set -f
}

# Another window of the app folder's program would go on running from the old version once it is moved
# away: the update is left for later.
leaveForOthers() {
    busy=$(others)
    [ -n "$busy" ] && failed "outra janela do aplicativo está aberta (processo ${busy% }); feche-a e instale de novo"
}

# Writes the record, flushed, in place of the last one: the step about to be taken, then the app folder
# last (a folder name may hold any character). The test suite may stop the run at a named step.
note() {
    printf 'step=%s\nversion=%s\nstage=%s\ninode=%s\nreason=%s\napp=%s\n' "$1" "$version" "$stage" "$inode" \
        "$reason" "$app" >"$record.new" && sync "$record.new" && mv -f "$record.new" "$record" &&
        sync "${record%/*}" || return 1
    if [ -n "$DORV_INSTALL_STOP_AT" ] && [ "$DORV_INSTALL_STOP_AT" = "$1" ]; then kill -STOP $$; fi
}

# Ends the run: the update failed for `reason` and the old app is started again. The new folder's
# identity stays in the record: the next start compares it with the app folder's own.
failed() {
    reason=$(printf '%s' "$1" | tr '\n' ' ')
    [ -n "$made" ] && rm -rf "$parent/$stage"
    stage=
    note failed
    finish
}

finish() {
    rm -rf "$extract"
    exec 9>&-
    "$app/bin/SarvondelStudio" </dev/null >/dev/null 2>&1 &
    exit 0
}

# A record that cannot be written stops the run at its next step, before anything is touched.
note waiting
while running; do sleep 0.3; done
leaveForOthers

# The scratch name is recorded before the folder is made, so that a cut run leaves nothing unrecorded.
stage=$(mktemp -u "$parent/.$name.update-XXXXXXXX") && stage=${stage##*/} || failed "sem nome para a nova pasta"
note staging || failed "o registro da atualização não pôde ser gravado"
why=$(mkdir "$parent/$stage" 2>&1) && made=1 || failed "não foi possível criar a nova pasta ($why)"
note copying || failed "o registro da atualização não pôde ser gravado"
why=$(cp -a "$new/." "$parent/$stage/" 2>&1) || failed "a cópia da nova versão falhou ($why)"
inode=$(stat -c %i "$parent/$stage") || failed "a nova pasta sumiu"
note ready || failed "o registro da atualização não pôde ser gravado"
# Once more before the exchange: a window may have been opened during the copy. The helper makes the last
# check itself, right before its rename (a window holds its folder from its start; code 3 with its words
# says one does).
leaveForOthers
# A helper that fails after its exchange (cut by a signal) left the new folder under the app's name:
# the folder's identity, not the helper's exit, tells whether the names were exchanged.
why=$("$helper" "$parent/$stage" "$app" 2>&1) || {
    code=$?
    if [ "$(stat -c %i "$app" 2>/dev/null)" = "$inode" ]; then
        sync "$parent"
    elif [ "$code" = 3 ] && [ -n "$why" ]; then
        leaveForOthers
        failed "$why; feche-a e instale de novo"
    elif [ -n "$why" ]; then
        failed "$why"
    elif [ "$code" -gt 128 ]; then
        failed "o auxiliar que troca as pastas foi interrompido (sinal $((code - 128)))"
    else
        failed "o auxiliar que troca as pastas falhou sem dizer por quê (código $code)"
    fi
}
# The scratch name now holds the old version.
note swapped
rm -rf "$parent/$stage"
stage= inode=
note done
finish
