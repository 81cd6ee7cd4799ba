#!/usr/bin/env bash
# Crawl benchmark: copies one synthetic site, served by nginx on 127.0.0.1, with
# `tollbrook crawl`, wget and HTTrack, alternating the three over several repetitions, and
# prints per tool the median wall time, its ratio to ours, peak memory, files saved and the
# link checker's broken count.
#
#   bash bench/crawlbench.sh [--pages N] [--depth D] [--images K] [--reps R]
#                            [--tools "tollbrook wget httrack"] [--tollbrook PATH]
#                            [--keep DIR] [--stall-log]
#
# --stall-log also records the worst lateness of a 10 ms timer in our crawl's event loop
# (TB_STALL_LOG). Without --tollbrook the program is built in build-bench/ beside bench/.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
repo="$(dirname "$here")"
pages=2000 depth=2 images=2 reps=3 tools="tollbrook wget httrack" tollbrook="" keep="" stall=0
while [ $# -gt 0 ]; do
    case "$1" in
    --pages) pages="$2"; shift 2 ;;
    --depth) depth="$2"; shift 2 ;;
    --images) images="$2"; shift 2 ;;
    --reps) reps="$2"; shift 2 ;;
    --tools) tools="$2"; shift 2 ;;
    --tollbrook) tollbrook="$2"; shift 2 ;;
    --keep) keep="$2"; shift 2 ;;
    --stall-log) stall=1; shift ;;
    -h|--help) sed -n '2,13p' "$0"; exit 0 ;;
    *) echo "unknown option: $1" >&2; exit 2 ;;
    esac
done

linkcheck="$repo/tests/tools/linkcheck.py"
[ -f "$linkcheck" ] || { echo "linkcheck.py not found at $linkcheck" >&2; exit 1; }

# Tools the comparison needs, from Debian's packages.
need=()
command -v wget >/dev/null || need+=(wget)
command -v httrack >/dev/null || need+=(httrack)
[ -x /usr/sbin/nginx ] || need+=(nginx-light)
[ -x /usr/bin/time ] || need+=(time)
command -v python3 >/dev/null || need+=(python3)
if [ ${#need[@]} -gt 0 ]; then
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -q >/dev/null && apt-get install -y -q "${need[@]}" >/dev/null
fi

if [ -z "$tollbrook" ]; then
    cmake -S "$repo" -B "$repo/build-bench" -DCMAKE_BUILD_TYPE=Release >/dev/null
    cmake --build "$repo/build-bench" -j2 --target tollbrook >/dev/null
    tollbrook="$repo/build-bench/tollbrook"
fi

work="${keep:-$(mktemp -d /tmp/crawlbench.XXXXXX)}"
mkdir -p "$work"
nginx_pid=""
cleanup() {
    [ -n "$nginx_pid" ] && kill "$nginx_pid" 2>/dev/null && wait "$nginx_pid" 2>/dev/null
    [ -z "$keep" ] && rm -rf "$work"
    return 0
}
trap cleanup EXIT

echo "generating: pages=$pages depth=$depth images/page=$images"
rm -rf "$work/site"
expected=$(python3 "$here/gensite.py" "$work/site" --pages "$pages" --depth "$depth" --images "$images")
echo "site: $expected"

# nginx as one foreground process with everything in the work folder.
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
mkdir -p "$work/nginx"
cat >"$work/nginx/nginx.conf" <<EOF
worker_processes 1;
master_process off;
pid "$work/nginx/nginx.pid";
error_log "$work/nginx/error.log" warn;
events { worker_connections 1024; }
http {
    access_log off;
    client_body_temp_path "$work/nginx/client_body";
    proxy_temp_path "$work/nginx/proxy";
    fastcgi_temp_path "$work/nginx/fastcgi";
    uwsgi_temp_path "$work/nginx/uwsgi";
    scgi_temp_path "$work/nginx/scgi";
    types {
        text/html htm html php;
        text/css css;
        image/png png;
        application/pdf pdf;
    }
    default_type application/octet-stream;
    absolute_redirect off;
    server {
        listen 127.0.0.1:$port;
        server_name localhost;
        root "$work/site";
        index index.htm;
        location / { }
    }
}
EOF
/usr/sbin/nginx -p "$work/nginx" -c "$work/nginx/nginx.conf" -e "$work/nginx/error.log" \
    -g "daemon off;" &
nginx_pid=$!
for _ in $(seq 50); do
    python3 -c "import socket; socket.create_connection(('127.0.0.1',$port),0.2)" 2>/dev/null && break
    sleep 0.1
done
url="http://127.0.0.1:$port/"
echo "serving $url"

# One run of one tool: prints "seconds peak_kb files broken".
run_one() {
    local tool="$1" rep="$2" out="$work/out-$1" start end
    rm -rf "$out"
    mkdir -p "$out"
    local timef="$work/time-$tool-$rep.txt" mirror
    case "$tool" in
    tollbrook)
        export XDG_DATA_HOME="$out/data" XDG_CONFIG_HOME="$out/config"
        "$tollbrook" add bench "$url" >/dev/null
        local env=()
        [ "$stall" = 1 ] && env=(TB_STALL_LOG="$work/stall-$rep.txt")
        start=$(date +%s.%N)
        env "${env[@]}" /usr/bin/time -v -o "$timef" "$tollbrook" crawl bench \
            >"$work/log-$tool-$rep.txt" 2>&1 || true
        end=$(date +%s.%N)
        unset XDG_DATA_HOME XDG_CONFIG_HOME
        mirror="$out/data/Tollbrook Downloader/Downloaded Sites/bench"
        ;;
    wget)
        start=$(date +%s.%N)
        (cd "$out" && /usr/bin/time -v -o "$timef" wget -q -m -k -p -E -np -e robots=off "$url" \
            >"$work/log-$tool-$rep.txt" 2>&1) || true
        end=$(date +%s.%N)
        mirror="$out/127.0.0.1:$port"
        ;;
    httrack)
        start=$(date +%s.%N)
        /usr/bin/time -v -o "$timef" httrack "$url" -O "$out/copy" -q -%! -c8 -A0 -%c0 -s0 -%z \
            >"$work/log-$tool-$rep.txt" 2>&1 || true
        end=$(date +%s.%N)
        mirror="$out/copy/127.0.0.1_$port"
        ;;
    esac
    local secs peak files broken
    secs=$(python3 -c "print(f'{$end - $start:.3f}')")
    peak=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$timef")
    files=$(find "$mirror" -type f 2>/dev/null | wc -l)
    broken=$(python3 "$linkcheck" "$mirror" "127.0.0.1:$port" | sed -n 's/.*broken=\([0-9]*\).*/\1/p')
    echo "$secs ${peak:-0} $files ${broken:-?}"
}

declare -A results
read -r -a order <<<"$tools"
for rep in $(seq "$reps"); do
    # Alternate the order so no tool always runs first (cold caches) or last.
    n=${#order[@]}
    shift_by=$(( (rep - 1) % n ))
    rot=("${order[@]:shift_by}" "${order[@]:0:shift_by}")
    for tool in "${rot[@]}"; do
        r=$(run_one "$tool" "$rep")
        echo "rep $rep $tool: seconds=$(cut -d' ' -f1 <<<"$r") peak_kb=$(cut -d' ' -f2 <<<"$r")" \
            "files=$(cut -d' ' -f3 <<<"$r") broken=$(cut -d' ' -f4 <<<"$r")"
        results[$tool]+="$r;"
    done
    if [ "$stall" = 1 ] && [ -f "$work/stall-$rep.txt" ]; then
        echo "rep $rep tollbrook event loop: $(cat "$work/stall-$rep.txt")"
    fi
done

echo
echo "site: $expected, $reps repetition(s)"
python3 - "$tools" "$(for t in $tools; do printf '%s=%s\n' "$t" "${results[$t]}"; done)" <<'EOF'
import statistics, sys
tools = sys.argv[1].split()
rows = {}
for line in sys.argv[2].splitlines():
    name, runs = line.split("=", 1)
    rows[name] = [r.split() for r in runs.split(";") if r.strip()]
med = {t: statistics.median(float(r[0]) for r in rows[t]) for t in tools}
ours = med.get("tollbrook")
print(f"{'tool':<10} {'median s':>9} {'x ours':>7} {'peak MB':>8} {'files':>6} {'broken':>7}")
for t in tools:
    runs = rows[t]
    peak = max(int(r[1]) for r in runs) / 1024
    files = "/".join(sorted({r[2] for r in runs}))
    broken = "/".join(sorted({r[3] for r in runs}))
    ratio = f"{med[t] / ours:.2f}" if ours else "-"
    print(f"{t:<10} {med[t]:>9.2f} {ratio:>7} {peak:>8.1f} {files:>6} {broken:>7}")
EOF
