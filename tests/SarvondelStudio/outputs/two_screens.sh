#!/bin/sh
# Runs the output tests that need a second screen on a private X server with two screens:
# screen 0 is 1920 x 1080, screen 1 is 1280 x 720. Usage: two_screens.sh <test program> [gtest args]
set -eu
program=$1
shift
fifo_dir=$(mktemp -d)
trap 'kill "$xvfb" 2>/dev/null || true; wait "$xvfb" 2>/dev/null || true; rm -rf "$fifo_dir"' EXIT INT TERM
mkfifo "$fifo_dir/fd"
Xvfb -displayfd 3 -screen 0 1920x1080x24 -screen 1 1280x720x24 +extension GLX -nolisten tcp -noreset \
    3>"$fifo_dir/fd" >"$fifo_dir/log" 2>&1 &
xvfb=$!
read -r number <"$fifo_dir/fd"
DISPLAY=":$number" DORV_TWO_SCREENS=1 "$program" --gtest_filter='*TwoScreens*:LedOutputPanel.*:IdentifyCards.*' "$@"
