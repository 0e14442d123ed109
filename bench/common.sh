# Shell helpers of the benchmarks (sourced): paths as the printed commands show
# them, figures of repeated runs, a loopback nginx of ours, and a scheduling
# group for each measured program.

# The tree and the build folder the benchmarks run from.
bench_top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bench_build=${BUILD_DIR:-$bench_top/build}

# bench_shown PATH: PATH as a "command:" line shows it, readable on any machine:
# under the build folder as <build>/..., under the tree relative to it, under
# the temporary folder as <temp>/...; any other path (a system program) as it is.
bench_shown() {
  local p=$1 temp=${TMPDIR:-/tmp}
  temp=${temp%/}
  case $p in
    "$bench_build"|"$bench_build"/*) echo "<build>${p#"$bench_build"}" ;;
    "$bench_top"/*) echo "${p#"$bench_top"/}" ;;
    "$temp"/*) echo "<temp>${p#"$temp"}" ;;
    *) echo "$p" ;;
  esac
}

# bench_command CMD...: the line "command: CMD..." with each path shown as above.
bench_command() {
  local a shown=()
  for a in "$@"; do shown+=("$(bench_shown "$a")"); done
  echo "command: ${shown[*]}"
}

# Every measured program (and the server) runs in a session of its own, hence in
# a scheduling group of its own (the kernel's autogroup), at the group nice
# BENCH_GROUP_NICE (default -10; needs root, else the group keeps nice 0): on a
# machine shared with other work, each tool then gets its CPUs the same way,
# whatever the neighbours do. BENCH_GROUP_NICE=0 turns it off.
bench_group_nice=${BENCH_GROUP_NICE:--10}
# "${bench_group[@]}" CMD...: CMD in a group of its own (an exec chain: the same
# process, so /usr/bin/time in front of it measures CMD).
bench_group=(setsid -w sh -c 'echo "$0" > /proc/self/autogroup 2>/dev/null; exec "$@"' "$bench_group_nice")
bench_group_text() {
  if [ "$(id -u)" = 0 ] && [ -w /proc/self/autogroup ]; then
    echo "each program in a scheduling group of its own at nice $bench_group_nice"
  else
    echo "each program in a scheduling group of its own"
  fi
}

# bench_stat "v1 v2 ...": the median and the spread, "median [min-max]".
bench_stat() {
  echo "$1" | tr ' ' '\n' | grep -v '^$' | sort -g | awk '
    { v[NR] = $1 }
    END { m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
          printf "%8.3f [%.3f-%.3f]", m, v[1], v[NR] }'
}
bench_median() { bench_stat "$1" | awk '{ print $1 }'; }
bench_ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }

# A TCP port on 127.0.0.1 nobody answers on.
bench_free_port() {
  local port
  while :; do
    port=$((20000 + RANDOM % 30000))
    (exec 3<>/dev/tcp/127.0.0.1/$port) 2>/dev/null || { echo "$port"; return; }
  done
}

# bench_start_nginx PREFIX PORT ROOT CPUS WORKERS [NETNS] [CERT KEY]: nginx with
# its own config under PREFIX serving ROOT on 127.0.0.1:PORT (HTTPS with CERT
# and KEY), its workers on CPUS, inside NETNS when given; returns once it
# answers. Its pid and its own pid file join bench_nginx_pids and
# bench_nginx_pidfiles (stopped by bench_stop_nginx).
bench_nginx_pids=()
bench_nginx_pidfiles=()
bench_start_nginx() {
  local p=$1 port=$2 root=$3 cpus=$4 workers=$5 ns=${6:-} cert=${7:-} key=${8:-} in=() tls=
  [ -n "$ns" ] && in=(ip netns exec "$ns")
  [ -n "$cert" ] && tls=" ssl; ssl_certificate $cert; ssl_certificate_key $key"
  mkdir -p "$p"
  cat > "$p/nginx.conf" <<CONF
daemon off; master_process on; worker_processes $workers;
pid $p/nginx.pid; error_log $p/error.log warn;
events { worker_connections 1024; }
http {
  access_log off;
  client_body_temp_path $p/b; proxy_temp_path $p/p; fastcgi_temp_path $p/f; uwsgi_temp_path $p/u; scgi_temp_path $p/s;
  default_type application/octet-stream;
  sendfile on; tcp_nopush on; keepalive_requests 100000;
  server { listen 127.0.0.1:$port$tls; root $root; location / { } }
}
CONF
  "${in[@]}" "${bench_group[@]}" taskset -c "$cpus" /usr/sbin/nginx -p "$p" -c "$p/nginx.conf" -e "$p/error.log" &
  bench_nginx_pids+=($!)
  bench_nginx_pidfiles+=("$p/nginx.pid")
  for _ in $(seq 100); do
    "${in[@]}" bash -c "exec 3<>/dev/tcp/127.0.0.1/$port" 2>/dev/null && return 0
    sleep 0.05
  done
  echo "nginx did not start" >&2
  return 1
}
bench_stop_nginx() {
  # The master by its pid file: the wrapper started in the background may have
  # forked (setsid does when it leads its process group), and killing it alone
  # would leave nginx running, holding the caller's output open.
  local p m
  for p in "${bench_nginx_pidfiles[@]}"; do
    m=$(cat "$p" 2>/dev/null) || continue
    kill "$m" 2>/dev/null || continue
    for _ in $(seq 100); do kill -0 "$m" 2>/dev/null || break; sleep 0.05; done
  done
  for p in "${bench_nginx_pids[@]}"; do kill "$p" 2>/dev/null || true; done
  bench_nginx_pids=()
  bench_nginx_pidfiles=()
}
