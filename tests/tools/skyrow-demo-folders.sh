#!/usr/bin/env bash
# skyrow-demo empties only a folder it made itself (its mark in it) or an
# empty one: a user's folder that merely holds a drives.conf is left alone,
# whole. Run without a build, the script stops at its missing programs
# once it has taken a folder, before it empties it.
#   skyrow-demo-folders.sh PATH-OF-SKYROW-DEMO
set -u
demo=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir "$tmp/no-build"
failed=0

# Runs the demo on a folder; its status, its messages in $tmp/said.
run() {
    SKYROW_BUILD_DIR=$tmp/no-build "$demo" "$1" > "$tmp/said" 2>&1
}
expect() { # what status words-said
    if [ "$2" -ne "$3" ] || ! grep -q "$4" "$tmp/said"; then
        echo "$1: status $2 (expected $3), said:" >&2
        sed 's/^/  /' "$tmp/said" >&2
        failed=1
    fi
}

# A machine folder of the user's, with a drives.conf: left alone.
mkdir -p "$tmp/user/D"
echo "D=$tmp/user/D" > "$tmp/user/drives.conf"
echo "the user's job" > "$tmp/user/D/job.db"
run "$tmp/user"
expect "a user's folder with a drives.conf" $? 2 "is not a machine this script made"
if [ ! -f "$tmp/user/drives.conf" ] || [ ! -f "$tmp/user/D/job.db" ]; then
    echo "a user's folder with a drives.conf lost files" >&2
    failed=1
fi

# A folder the script made (its mark), an empty one and a new one: taken.
mkdir -p "$tmp/made" "$tmp/empty"
echo "made by skyrow-demo" > "$tmp/made/.skyrow-demo-machine"
echo "C=$tmp/made/C" > "$tmp/made/drives.conf"
for folder in made empty new; do
    run "$tmp/$folder"
    expect "a folder $folder" $? 1 "is missing"
done
exit $failed
