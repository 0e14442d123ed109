#!/usr/bin/env bash
# FetchKit against aria2c (same number of connections) and curl, downloading
# from a loopback nginx of ours. Wall and CPU time of each tool come from the
# same run; the ratios are FetchKit's time divided by the peer's.
#   (a) a 1 GiB file, unthrottled; limit: cp of the same file
#   (b) a 256 MiB file with nginx limit_rate 32m per connection;
#       limit: size / (connections x 32 MiB/s)
# Usage: bench/fetchkit/run.sh   (BUILD_DIR defaults to ./build; run scripts/setup first)
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build=${BUILD_DIR:-$top/build}
driver=$build/bin/fetchkit_bench
[ -x "$driver" ] || { echo "build first: cmake --build $build --target fetchkit_bench" >&2; exit 1; }
conns=6   # the engine runs six workers for the host's normal priority

work=$(mktemp -d /tmp/fetchkit-bench-XXXXXX)
nginx_pid=
cleanup() { [ -n "$nginx_pid" ] && kill "$nginx_pid" 2>/dev/null; wait 2>/dev/null || true; rm -rf "$work"; }
trap cleanup EXIT
mkdir -p "$work/root" "$work/out" "$work/nginx"

echo "making sample files (1 GiB, 256 MiB) ..."
head -c $((1024 * 1024 * 1024)) /dev/urandom > "$work/root/big"
head -c $((256 * 1024 * 1024)) /dev/urandom > "$work/root/mid"

# A port nobody answers on.
while :; do
  port=$((20000 + RANDOM % 30000))
  (exec 3<>/dev/tcp/127.0.0.1/$port) 2>/dev/null || break
done
p=$work/nginx
cat > "$p/nginx.conf" <<CONF
daemon off; master_process off; worker_processes 1;
pid $p/nginx.pid; error_log $p/error.log warn;
events { worker_connections 1024; }
http {
  access_log off;
  client_body_temp_path $p/b; proxy_temp_path $p/p; fastcgi_temp_path $p/f; uwsgi_temp_path $p/u; scgi_temp_path $p/s;
  default_type application/octet-stream;
  sendfile on; tcp_nopush on; keepalive_requests 100000;
  server {
    listen 127.0.0.1:$port;
    root $work/root;
    location / { }
    location /slow/ { alias $work/root/; limit_rate 32m; }
  }
}
CONF
/usr/sbin/nginx -p "$p" -c "$p/nginx.conf" -e "$p/error.log" &
nginx_pid=$!
for _ in $(seq 100); do (exec 3<>/dev/tcp/127.0.0.1/$port) 2>/dev/null && break; sleep 0.05; done
base=http://127.0.0.1:$port

# measure NAME CMD...: runs CMD once, records wall and user+system seconds.
declare -A wall cpu
measure() {
  local name=$1; shift
  rm -f "$work/out/"*
  sync
  /usr/bin/time -f "%e %U %S" -o "$work/time" "$@" >/dev/null 2>"$work/err" || { cat "$work/err" >&2; exit 1; }
  read -r w u s < "$work/time"
  wall[$name]=$w
  cpu[$name]=$(awk -v u="$u" -v s="$s" 'BEGIN { printf "%.2f", u + s }')
  printf '  %-8s wall %7.3f s  cpu %7.3f s   %s\n' "$name" "$w" "${cpu[$name]}" "$*"
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }
check() { cmp -s "$1" "$2" || { echo "output of $3 differs from the source" >&2; exit 1; }; }

run_setting() {
  local label=$1 path=$2 file=$3 size=$4
  echo
  echo "== $label =="
  cat "$work/root/$file" > /dev/null   # the source in the page cache for every tool
  measure fetchkit "$driver" "$base$path" "$size" "$work/out" got
  check "$work/root/$file" "$work/out/got" fetchkit
  measure aria2c aria2c -q -x $conns -s $conns -k 1M --file-allocation=none --allow-overwrite=true \
    -d "$work/out" -o got "$base$path"
  check "$work/root/$file" "$work/out/got" aria2c
  measure curl curl -sS -o "$work/out/got" "$base$path"
  check "$work/root/$file" "$work/out/got" curl
  printf '  FetchKit/aria2c: wall %s  cpu %s\n' "$(ratio "${wall[fetchkit]}" "${wall[aria2c]}")" \
    "$(ratio "${cpu[fetchkit]}" "${cpu[aria2c]}")"
  printf '  FetchKit/curl:   wall %s  cpu %s\n' "$(ratio "${wall[fetchkit]}" "${wall[curl]}")" \
    "$(ratio "${cpu[fetchkit]}" "${cpu[curl]}")"
}

echo "FetchKit $conns workers, aria2c -x $conns -s $conns, curl 1 connection; nginx on 127.0.0.1:$port; $(nproc) CPUs"
run_setting "(a) 1 GiB, unthrottled" /big big $((1024 * 1024 * 1024))
measure cp cp "$work/root/big" "$work/out/copy"
printf '  limit (cp of the file): wall %s s; FetchKit/cp: wall %s\n' "${wall[cp]}" \
  "$(ratio "${wall[fetchkit]}" "${wall[cp]}")"

run_setting "(b) 256 MiB, limit_rate 32m per connection" /slow/mid mid $((256 * 1024 * 1024))
limit=$(awk -v c=$conns 'BEGIN { printf "%.3f", 256 / (c * 32) }')
printf '  limit (256 MiB / (%d x 32 MiB/s)): %s s; FetchKit/limit: wall %s\n' $conns "$limit" \
  "$(ratio "${wall[fetchkit]}" "$limit")"
