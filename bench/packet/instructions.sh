#!/bin/sh
# Instructions per parsed text packet: perf stat where the machine gives counters, else callgrind.
# Usage: bench/packet/instructions.sh PATH/TO/bench_packet
set -eu
exe=$1
count=20000
for size in 0 1024 65536 524288; do
  n=$count
  [ "$size" -ge 65536 ] && n=500
  if perf stat -x, -e instructions:u "$exe" --parse-only "$size" 0 >/dev/null 2>/tmp/ipp.$$ &&
     grep -q '^[0-9]' /tmp/ipp.$$; then
    base=$(cut -d, -f1 /tmp/ipp.$$)
    perf stat -x, -e instructions:u "$exe" --parse-only "$size" "$n" >/dev/null 2>/tmp/ipp.$$
    total=$(cut -d, -f1 /tmp/ipp.$$)
    tool=perf
  else
    valgrind --tool=callgrind --callgrind-out-file=/tmp/ipp.cg.$$ "$exe" --parse-only "$size" 0 >/dev/null 2>&1
    base=$(grep '^summary:' /tmp/ipp.cg.$$ | awk '{print $2}')
    valgrind --tool=callgrind --callgrind-out-file=/tmp/ipp.cg.$$ "$exe" --parse-only "$size" "$n" >/dev/null 2>&1
    total=$(grep '^summary:' /tmp/ipp.cg.$$ | awk '{print $2}')
    tool=callgrind
  fi
  echo "text_${size}B_instructions_per_packet: $(( (total - base) / n )) instructions ($tool)"
done
rm -f /tmp/ipp.$$ /tmp/ipp.cg.$$
