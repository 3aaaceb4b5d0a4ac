#!/usr/bin/env bash
# The README's "More cores" figures: the load bench (Release) with the servers on SERVER_CPUS
# (default 0-3) and the client on CLIENT_CPUS (default 4-7), at 1 000 and 10 000 users, for one
# main server, MAINS main servers (default 4), the bare forwarder on MAINS threads and Debian's
# MQTT broker, then the logins of MAINS main servers through libTessaloy.so and MariaDB. ROUNDS
# rounds (default 3), the configurations interleaved within each round; prints every figure's
# median with its range. The raw output stays in OUT (default a new temporary folder).
#
#   bash bench/im/more-cores.sh      (after: cmake --build build/release --target im_load_bench Tessaloy)
set -euo pipefail
cd "$(dirname "$0")/../.."
bench=${BENCH:-build/release/bench/im/im_load_bench}
server=${SERVER_CPUS:-0-3}
client=${CLIENT_CPUS:-4-7}
rounds=${ROUNDS:-3}
mains=${MAINS:-4}
users=${USERS:-1000,10000}
out=${OUT:-$(mktemp -d)}
mkdir -p "$out"
[ -x "$bench" ] || { echo "more-cores: build $bench first" >&2; exit 1; }

configs=("--mains 1" "--mains $mains" "--mains $mains --forwarder" "--mqtt" "--mains $mains --provider --logins-only")
for r in $(seq "$rounds"); do
  for c in "${configs[@]}"; do
    echo "more-cores: round $r: $c" >&2
    # shellcheck disable=SC2086  # the options split
    taskset -c "$client" "$bench" --users "$users" $c --server-cpus "$server" >> "$out/figures.txt" 2>> "$out/errors.txt" \
      || echo "more-cores: round $r: $c failed (see $out/errors.txt)" >&2
  done
done

echo "more-cores: $rounds rounds, raw figures in $out/figures.txt" >&2
python3 - "$out/figures.txt" << 'EOF'
import collections, statistics, sys
values, units = collections.defaultdict(list), {}
for line in open(sys.argv[1]):
    name, _, rest = line.partition(": ")
    parts = rest.split()
    if len(parts) < 1:
        continue
    try:
        values[name].append(float(parts[0]))
    except ValueError:
        continue
    units[name] = parts[1] if len(parts) > 1 else ""
for name in sorted(values):
    v = values[name]
    print(f"{name}: {statistics.median(v):g} {units[name]} (range {min(v):g}-{max(v):g}, {len(v)} rounds)")
EOF
