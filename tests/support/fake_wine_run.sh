#!/bin/sh
# fake_wine_run.sh MODE LOG [ARGS...]: stands in for wine-run.sh in the test
# of wine-test.sh.  Adds a line to LOG for each run and prints "run N" (N
# the run's number), then, by MODE:
#   dies-once  dies of SIGSEGV on the first run, exits 0 after;
#   dies       dies of SIGSEGV on every run;
#   exits-5    exits 5, as a Windows program's access violation does.
mode=$1
log=$2
echo run >>"$log"
runs=$(wc -l <"$log")
echo "run $runs"
case "$mode" in
  dies-once) if [ "$runs" -eq 1 ]; then kill -SEGV $$; fi; exit 0 ;;
  dies) kill -SEGV $$ ;;
  exits-5) exit 5 ;;
esac
echo "fake_wine_run.sh: unknown mode $mode" >&2
exit 99
