#!/usr/bin/env bash
# make run: starts a program (qgate-server and its options) on the terminal
# so that Ctrl-C reaches the program alone.
#
# Under make, Ctrl-C would also reach make, which then ends by the signal
# (status 130, at times after "make: *** wait: No child processes.  Stop.")
# although the server unloaded its plugin and exited 0.  On a terminal the
# program therefore runs as a job of its own in the terminal's foreground:
# Ctrl-C reaches only it, and its exit status is this script's, so make ends
# quietly with it.  Ctrl-Z is ignored there: a job suspended there could not
# be resumed from the shell that started make.  Without a terminal on stdin
# the program simply replaces this script.
#
# Usage: scripts/run.sh PROGRAM [ARGS...]
set -uo pipefail

if [ -t 0 ]; then
  set -m
  ( trap '' TSTP; exec "$@" ) &
  fg %1 >/dev/null
else
  exec "$@"
fi
