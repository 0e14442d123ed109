#!/usr/bin/env bash
# FetchKit against curl and aria2c, downloading from a loopback nginx of ours.
#
#   (a) unthrottled, 256 MiB and then 1 GiB: FetchKit (6 workers), curl (1
#       connection), aria2c -x6 -s6, and the least a client of FetchKit's shape
#       costs (fetchkit_range_floor: six keep-alive connections fetching 512 KiB
#       ranges into 256 KiB blocks written with pwrite, nothing else): floorcurl
#       over libcurl easy handles, floorpiece the same writing every piece
#       libcurl hands over (16 KiB at most) at once with no block, floorsock over
#       plain sockets with each body received straight into its block
#   (b) 256 MiB with a true cap of 32 MiB/s on every connection: FetchKit and
#       aria2c -x6 -s6; the limit is size / (6 x 32 MiB/s). The cap is a tc rate
#       class per client port inside a private network namespace made here
#       (needs root and iproute2); nginx's limit_rate would let every 512 KiB
#       request out at once.
#   (c) 64 downloads of 4 MiB at once: FetchKit (64 tasks, 6 workers), aria2c -j6
#       (one connection per file: 6 connections), curl -Z --parallel-max 6
#   (w) the write path alone, no network (fetchkit_write_bench): one 1 GiB file
#       written in 128 KiB blocks by six threads at once; by six threads that
#       take a lock of the process around each write, waiting for it, staging on
#       into a larger block while it is taken (as the engine does) or into a
#       second block; by one thread; and by six threads handing their blocks to
#       one writer thread
#
# Fair rounds: every tool runs once to warm up, then ROUNDS rounds, each running
# every tool once, the order rotated from round to round. Each run is timed by
# /usr/bin/time (wall, user+system CPU, peak resident memory) and its output
# compared with the source. Printed: median [min-max] per tool, and the ratios
# of FetchKit's medians to each peer's. Clients run on BENCH_CLIENT_CPUS, nginx
# (4 workers) on BENCH_SERVER_CPUS, each in a scheduling group of its own
# (bench/common.sh). Commands are printed with <build> for the build folder and
# <work> for the run's temporary folder.
#
# Usage: bench/fetchkit/run.sh [--load[=CPUS]] [case ...]   cases: a b c w (default: a b c)
#   --load: while the cases run, one busy process (a shell loop that never
#           sleeps) on each of CPUS, each pinned to its CPU in a scheduling group
#           of its own at nice BENCH_LOAD_NICE (default 0, a user's other work):
#           the machine is kept busy the way a desktop is during a sync. CPUS
#           defaults to every CPU outside BENCH_CLIENT_CPUS, so the load takes
#           what nginx leaves of its CPUs.
# Environment: ROUNDS (default 5), BUILD_DIR (default ./build),
#              BENCH_CLIENT_CPUS (default 0-3), BENCH_SERVER_CPUS (default 4-7),
#              BENCH_GROUP_NICE (default -10), BENCH_LOAD_NICE (default 0)
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build=${BUILD_DIR:-$top/build}
rounds=${ROUNDS:-5}
ccpu=${BENCH_CLIENT_CPUS:-0-3}
scpu=${BENCH_SERVER_CPUS:-4-7}
load=no load_cpus=
cases=()
for arg in "$@"; do
  case $arg in
    --load) load=yes ;;
    --load=*) load=yes load_cpus=${arg#--load=} ;;
    -h | --help) sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
    a | b | c | w) cases+=("$arg") ;;
    *) echo "unknown argument: $arg (see --help)" >&2; exit 2 ;;
  esac
done
((${#cases[@]})) || cases=(a b c)
driver=$build/bin/fetchkit_bench
writer=$build/bin/fetchkit_write_bench
floor=$build/bin/fetchkit_range_floor
[ -x "$driver" ] && [ -x "$writer" ] && [ -x "$floor" ] ||
  { echo "build first: cmake --build <build> --target fetchkit_bench fetchkit_write_bench fetchkit_range_floor" >&2; exit 1; }
for tool in curl aria2c /usr/bin/time /usr/sbin/nginx taskset; do
  command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 1; }
done
conns=6   # the engine runs six workers for the host's normal priority
MiB=1048576
cap_bits=$((32 * MiB * 8))

# shellcheck source=../common.sh
. "$top/bench/common.sh"
work=$(mktemp -d -t fetchkit-bench-XXXXXX)
ns=
load_pids=()
cleanup() {
  local p
  for p in "${load_pids[@]}"; do kill "$p" 2>/dev/null || true; done
  bench_stop_nginx
  wait 2>/dev/null || true
  [ -n "$ns" ] && ip netns del "$ns" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/served" "$work/out"
chmod 755 "$work" "$work/served"   # nginx workers run as nobody
start_nginx() { bench_start_nginx "$1" "$2" "$work/served" "$scpu" 4 "${3:-}"; }

# run_tool TOOL: one timed run of the command in cmd[TOOL]; its figures are
# appended to wall[TOOL], cpu[TOOL] and mem[TOOL] (MiB).
declare -A cmd wall cpu mem phase
run_tool() {
  local t=$1 w u s m
  rm -rf "$work/out"; mkdir -p "$work/out"; sync
  # shellcheck disable=SC2086
  ${prefix:-} /usr/bin/time -f "%e %U %S %M" -o "$work/time" "${bench_group[@]}" taskset -c "$ccpu" ${cmd[$t]} \
    >"$work/stdout" 2>"$work/err" || { echo "$t failed:" >&2; cat "$work/err" >&2; exit 1; }
  read -r w u s m < "$work/time"
  # FetchKit's driver also tells its transfer phase (tasks started to last finish).
  [ "$t" = fetchkit ] && phase[$t]+=" $(awk '/^transfer / { print $2 }' "$work/stdout")"
  verify
  wall[$t]+=" $w"
  cpu[$t]+=" $(awk -v u="$u" -v s="$s" 'BEGIN { printf "%.3f", u + s }')"
  mem[$t]+=" $(awk -v k="$m" 'BEGIN { printf "%.1f", k / 1024 }')"
}

# rounds TOOL...: a warm-up run of each, then $rounds rounds in rotated order.
run_rounds() {
  local tools=("$@") n=$# r i t
  for t in "${tools[@]}"; do run_tool "$t"; done
  for t in "${tools[@]}"; do wall[$t]=; cpu[$t]=; mem[$t]=; phase[$t]=; done
  # What starting and ending any program costs here, in the same wrapper.
  wall[empty]=
  for ((r = 0; r < rounds; r++)); do
    ${prefix:-} /usr/bin/time -f "%e" -o "$work/time" "${bench_group[@]}" taskset -c "$ccpu" true
    wall[empty]+=" $(cat "$work/time")"
  done
  for ((r = 0; r < rounds; r++)); do
    for ((i = 0; i < n; i++)); do run_tool "${tools[$(((i + r) % n))]}"; done
  done
}

stat() { bench_stat "$@"; }
# The rounds of a tool in the order they ran, "wall/cpu ...": a slow mode shows.
rounds_text() {
  paste -d/ <(echo "${wall[$1]}" | tr ' ' '\n' | grep -v '^$') <(echo "${cpu[$1]}" | tr ' ' '\n' | grep -v '^$') |
    paste -sd' ' -
}
median() { bench_median "$@"; }
ratio() { bench_ratio "$@"; }

report() {  # TOOL...: the table, then FetchKit's ratios to every peer
  local t
  printf '  %-10s %-24s %-24s %-24s\n' tool "wall s" "cpu s (user+sys)" "peak memory MiB"
  for t in "$@"; do
    printf '  %-10s %-24s %-24s %-24s\n' "$t" "$(stat "${wall[$t]}")" "$(stat "${cpu[$t]}")" "$(stat "${mem[$t]}")"
  done
  for t in "$@"; do
    [ "$t" = fetchkit ] && continue
    printf '  FetchKit/%-7s wall %s  cpu %s  peak memory %s  (medians)\n' "$t" \
      "$(ratio "$(median "${wall[fetchkit]}")" "$(median "${wall[$t]}")")" \
      "$(ratio "$(median "${cpu[fetchkit]}")" "$(median "${cpu[$t]}")")" \
      "$(ratio "$(median "${mem[fetchkit]}")" "$(median "${mem[$t]}")")"
  done
}

# A command as printed: the build folder as <build>, the run's temporary
# folder as <work>, the tree's own files relative to it.
shown() {
  local s=$*
  s=${s//$build/<build>}
  s=${s//$work/<work>}
  echo "${s//$top\//}"
}

show_commands() {
  local t
  for t in "$@"; do
    echo "  $t: $(shown "${prefix:+$prefix }/usr/bin/time -f '%e %U %S %M' <own group> taskset -c $ccpu ${cmd[$t]}")"
  done
}

# CPUs of a taskset list ("0-3,6"), one a line.
cpu_list() {
  local part
  for part in ${1//,/ }; do
    if [[ $part == *-* ]]; then seq "${part%-*}" "${part#*-}"; else echo "$part"; fi
  done
}

if [ $load = yes ]; then
  if [ -z "$load_cpus" ]; then
    load_cpus=$(comm -23 <(seq 0 $(($(nproc) - 1)) | sort) <(cpu_list "$ccpu" | sort) | sort -n | paste -sd, -)
  fi
  [ -n "$load_cpus" ] || { echo "--load: no CPU outside the clients' $ccpu; give --load=CPUS" >&2; exit 2; }
  # bench_group's command with the load's own group nice.
  load_group=("${bench_group[@]:0:5}" "${BENCH_LOAD_NICE:-0}")
  for c in $(cpu_list "$load_cpus"); do
    "${load_group[@]}" taskset -c "$c" sh -c 'while :; do :; done' &
    load_pids+=($!)
  done
  sleep 2  # the load average starts to show it
fi

echo "FetchKit bench: $(nproc) CPUs; clients on CPUs $ccpu, nginx (4 workers) on CPUs $scpu; $(bench_group_text);" \
  "$rounds rounds + 1 warm-up, order rotated each round; load average at start: $(cut -d' ' -f1-3 /proc/loadavg)"
if [ $load = yes ]; then
  echo "load made by the bench (--load): one busy process on each of CPUs $load_cpus ($(cpu_list "$load_cpus" | wc -l) in all)," \
    "each in a scheduling group of its own at nice ${BENCH_LOAD_NICE:-0}"
else
  echo "no load made by the bench (--load not given); other processes of the machine: see the load average"
fi

want() { local c; for c in "${cases[@]}"; do [ "$c" = "$1" ] && return 0; done; return 1; }

if want a; then
  port=$(bench_free_port)
  start_nginx "$work/nginx-a" "$port"
  for size in 256 1024; do
    name=f$size
    head -c $((size * MiB)) /dev/urandom > "$work/served/$name"
    url=http://127.0.0.1:$port/$name
    cmd[fetchkit]="$driver $work/out $url $((size * MiB)) got"
    cmd[curl]="curl -sS -o $work/out/got $url"
    cmd[aria2c]="aria2c -q -x $conns -s $conns -k 1M --file-allocation=none --allow-overwrite=true -d $work/out -o got $url"
    cmd[floorcurl]="$floor --via curl $work/out/got $url $((size * MiB))"
    cmd[floorpiece]="$floor --via pieces $work/out/got $url $((size * MiB))"
    cmd[floorsock]="$floor --via socket $work/out/got $url $((size * MiB))"
    verify() { cmp -s "$work/served/$name" "$work/out/got" || { echo "output differs from the source" >&2; exit 1; }; }
    cat "$work/served/$name" > /dev/null
    if [ "$size" = 1024 ]; then label="1 GiB"; else label="$size MiB"; fi
    echo; echo "== (a) $label, unthrottled =="
    show_commands fetchkit curl aria2c floorcurl floorpiece floorsock
    prefix= run_rounds fetchkit curl aria2c floorcurl floorpiece floorsock
    report fetchkit curl aria2c floorcurl floorpiece floorsock
    printf '  floorcurl/curl cpu %s  floorsock/curl cpu %s  (medians: what a client of this shape pays at least)\n' \
      "$(ratio "$(median "${cpu[floorcurl]}")" "$(median "${cpu[curl]}")")" \
      "$(ratio "$(median "${cpu[floorsock]}")" "$(median "${cpu[curl]}")")"
    echo "  every round (wall s, cpu s): $(rounds_text fetchkit) | curl $(rounds_text curl)"
    echo "    floorcurl $(rounds_text floorcurl) | floorpiece $(rounds_text floorpiece) | floorsock $(rounds_text floorsock)"
    rm -f "$work/served/$name"
  done
fi

if want c; then
  port=$(bench_free_port)
  mkdir -p "$work/served/many"
  : > "$work/aria2.list"
  fk_args= curl_args=
  for i in $(seq -w 1 64); do
    head -c $((4 * MiB)) /dev/urandom > "$work/served/many/f$i"
    u=http://127.0.0.1:$port/many/f$i
    fk_args+=" $u $((4 * MiB)) f$i"
    curl_args+=" -o $work/out/f$i $u"
    printf '%s\n  out=f%s\n' "$u" "$i" >> "$work/aria2.list"
  done
  start_nginx "$work/nginx-c" "$port"
  cmd[fetchkit]="$driver $work/out$fk_args"
  cmd[aria2c]="aria2c -q -j $conns -x 1 -s 1 --file-allocation=none --allow-overwrite=true -d $work/out -i $work/aria2.list"
  cmd[curl]="curl -sS -Z --parallel-max $conns$curl_args"
  verify() {
    local f
    for f in "$work/served/many/"*; do
      cmp -s "$f" "$work/out/$(basename "$f")" || { echo "output differs: $f" >&2; exit 1; }
    done
  }
  cat "$work/served/many/"* > /dev/null
  echo; echo "== (c) 64 downloads of 4 MiB at once, 6 connections each tool =="
  echo "  fetchkit: $(shown "$driver $work/out") <url 4194304 name> x 64;  aria2c: ... -i <list of the 64 URLs>;  curl: ... -o f01 <url> ... x 64"
  prefix= run_rounds fetchkit aria2c curl
  report fetchkit aria2c curl
fi

if want b; then
  [ "$(id -u)" = 0 ] || { echo "(b) needs root for its network namespace; skipped" >&2; exit 0; }
  ns=fkbench$$
  ip netns add "$ns"
  inns=(ip netns exec "$ns")
  "${inns[@]}" ip link set lo up
  # Every client port of the namespace gets a class of its own capped at
  # 32 MiB/s (the answer's bytes travel toward the client's port).
  lo_port=40000 hi_port=40255
  "${inns[@]}" sysctl -qw net.ipv4.ip_local_port_range="$lo_port $hi_port"
  "${inns[@]}" sysctl -qw net.ipv4.tcp_tw_reuse=1
  {
    echo "qdisc add dev lo root handle 1: htb"
    for ((p = lo_port; p <= hi_port; p++)); do
      c=$((p - lo_port + 16))
      printf 'class add dev lo parent 1: classid 1:%x htb rate %dbit ceil %dbit burst 64k cburst 64k\n' "$c" "$cap_bits" "$cap_bits"
      printf 'filter add dev lo parent 1: protocol ip prio 1 u32 match ip dport %d 0xffff flowid 1:%x\n' "$p" "$c"
    done
  } > "$work/tc.batch"
  "${inns[@]}" tc -batch "$work/tc.batch" 2>/dev/null
  head -c $((256 * MiB)) /dev/urandom > "$work/served/mid"
  start_nginx "$work/nginx-b" 8080 "$ns"
  url=http://127.0.0.1:8080/mid
  echo; echo "== (b) 256 MiB, every connection capped at 32 MiB/s (tc htb class per client port, netns $ns) =="
  # The cap, seen by one connection alone.
  out=$("${inns[@]}" curl -sS -r 0-$((64 * MiB - 1)) -o /dev/null -w '%{speed_download}' "$url")
  echo "  one connection alone (curl, 64 MiB): $(awk -v s="$out" -v m=$MiB 'BEGIN { printf "%.1f", s / m }') MiB/s; the cap: 32.0 MiB/s"
  cmd[fetchkit]="$driver $work/out $url $((256 * MiB)) got"
  cmd[aria2c]="aria2c -q -x $conns -s $conns -k 1M --file-allocation=none --allow-overwrite=true -d $work/out -o got $url"
  verify() { cmp -s "$work/served/mid" "$work/out/got" || { echo "output differs from the source" >&2; exit 1; }; }
  show_commands fetchkit aria2c | sed "s|^  \([a-z0-9]*\): |  \1: ip netns exec $ns |"
  prefix="ip netns exec $ns" run_rounds fetchkit aria2c
  report fetchkit aria2c
  limit=$(awk -v c=$conns 'BEGIN { printf "%.3f", 256 / (c * 32) }')
  printf '  limit: 256 MiB / (%d x 32 MiB/s) = %s s; FetchKit/limit: wall %s  aria2c/limit: wall %s  (medians)\n' \
    $conns "$limit" "$(ratio "$(median "${wall[fetchkit]}")" "$limit")" "$(ratio "$(median "${wall[aria2c]}")" "$limit")"
  printf '  FetchKit transfer phase (inside the driver: tasks started to last finish): %s s; /limit: %s\n' \
    "$(stat "${phase[fetchkit]}")" "$(ratio "$(median "${phase[fetchkit]}")" "$limit")"
  printf '  starting and ending an empty program the same way (true): %s s\n' "$(stat "${wall[empty]}")"
fi
if want w; then
  echo; echo "== (w) the write path alone: 1 GiB into one file in 128 KiB blocks, no network =="
  wcmd="$writer $work/out --size 1024 --rounds $rounds six locked stageon deferred one handoff"
  echo "  command: $(shown "<own group> taskset -c $ccpu $wcmd")"
  echo "  (six: six threads pwrite() their blocks; locked: the same with a lock of the process per file around"
  echo "  each write, waiting for it; stageon: the same lock, staging on into a block of twice the size while it is"
  echo "  taken, as the engine writes; deferred: staging on into a second block; one: one thread; handoff: six"
  echo "  threads hand their blocks to one writer thread)"
  rm -rf "$work/out"; mkdir -p "$work/out"
  # shellcheck disable=SC2086
  "${bench_group[@]}" taskset -c "$ccpu" $wcmd
fi
echo; echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
