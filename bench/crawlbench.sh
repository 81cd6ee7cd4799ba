#!/usr/bin/env bash
# Crawl benchmark: copies one site, served by nginx on 127.0.0.1, with `tollbrook crawl`,
# wget and HTTrack, alternating them over several repetitions, and prints per tool the
# median wall time, its ratio to the faster peer, peak memory, files saved, the link
# checker's broken count and the fidelity score (tests/tools/fidelity.py).
#
#   bash bench/crawlbench.sh [--site synthetic|pydoc] [--pages N] [--depth D] [--images K]
#                            [--reps R] [--latency MS]
#                            [--tools "tollbrook:1 tollbrook:4 wget httrack"]
#                            [--tollbrook PATH] [--baseline PATH] [--keep DIR] [--stall-log]
#
# --site pydoc serves Debian's Python documentation (python3-doc) instead of the generated
# site. --latency MS puts bench/latencyproxy.py between every tool and nginx, delaying each
# direction by MS (a round trip of 2 x MS). "tollbrook:N" crawls with --connections N.
# --stall-log also records the worst lateness of a 10 ms timer in our crawl's event loop
# (TB_STALL_LOG). Without --tollbrook the program is built in build-bench/ beside bench/.
# --baseline PATH adds the tool "baseline": another build of ours (an older commit, say),
# crawled the same way, to measure a change before and after in one run.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
repo="$(dirname "$here")"
pages=2000 depth=2 images=2 reps=3 tools="tollbrook:4 wget httrack" tollbrook="" baseline="" keep="" stall=0
site=synthetic latency=0
while [ $# -gt 0 ]; do
    case "$1" in
    --pages) pages="$2"; shift 2 ;;
    --depth) depth="$2"; shift 2 ;;
    --images) images="$2"; shift 2 ;;
    --reps) reps="$2"; shift 2 ;;
    --tools) tools="$2"; shift 2 ;;
    --tollbrook) tollbrook="$2"; shift 2 ;;
    --baseline) baseline="$2"; shift 2 ;;
    --keep) keep="$2"; shift 2 ;;
    --stall-log) stall=1; shift ;;
    --site) site="$2"; shift 2 ;;
    --latency) latency="$2"; shift 2 ;;
    -h|--help) sed -n '2,18p' "$0"; exit 0 ;;
    *) echo "unknown option: $1" >&2; exit 2 ;;
    esac
done
[ -n "$baseline" ] && tools="$tools baseline"

linkcheck="$repo/tests/tools/linkcheck.py"
fidelity="$repo/tests/tools/fidelity.py"
[ -f "$linkcheck" ] || { echo "linkcheck.py not found at $linkcheck" >&2; exit 1; }

# Tools the comparison needs, from Debian's packages.
need=()
command -v wget >/dev/null || need+=(wget)
command -v httrack >/dev/null || need+=(httrack)
[ -x /usr/sbin/nginx ] || need+=(nginx-light)
[ -x /usr/bin/time ] || need+=(time)
command -v python3 >/dev/null || need+=(python3)
[ "$site" = pydoc ] && [ ! -d /usr/share/doc/python3.11/html ] && need+=(python3-doc)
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
nginx_pid="" proxy_pid=""
cleanup() {
    [ -n "$proxy_pid" ] && kill "$proxy_pid" 2>/dev/null && wait "$proxy_pid" 2>/dev/null
    [ -n "$nginx_pid" ] && kill "$nginx_pid" 2>/dev/null && wait "$nginx_pid" 2>/dev/null
    [ -z "$keep" ] && rm -rf "$work"
    return 0
}
trap cleanup EXIT

if [ "$site" = pydoc ]; then
    root=/usr/share/doc/python3.11/html
    expected="Python documentation ($(find -L "$root" -type f | wc -l) files)"
else
    echo "generating: pages=$pages depth=$depth images/page=$images"
    rm -rf "$work/site"
    expected=$(python3 "$here/gensite.py" "$work/site" --pages "$pages" --depth "$depth" --images "$images")
    root="$work/site"
fi
echo "site: $expected"

# A loopback port nobody listens on, and a wait (5 s at most) until one is served.
free_port() {
    python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'
}
wait_for_port() {
    for _ in $(seq 50); do
        python3 -c "import socket; socket.create_connection(('127.0.0.1',$1),0.2)" 2>/dev/null && return 0
        sleep 0.1
    done
}

# nginx as one foreground process with everything in the work folder.
port=$(free_port)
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
        image/svg+xml svg;
        application/javascript js;
        application/pdf pdf;
        text/plain txt;
    }
    default_type application/octet-stream;
    absolute_redirect off;
    server {
        listen 127.0.0.1:$port;
        server_name localhost;
        root "$root";
        index index.htm index.html;
        location / { }
    }
}
EOF
/usr/sbin/nginx -p "$work/nginx" -c "$work/nginx/nginx.conf" -e "$work/nginx/error.log" \
    -g "daemon off;" &
nginx_pid=$!
wait_for_port "$port"
url="http://127.0.0.1:$port/"
echo "serving $url"
if [ "$latency" != 0 ]; then
    # Every tool talks to the delaying relay, which talks to nginx.
    nginx_port=$port
    port=$(free_port)
    python3 "$here/latencyproxy.py" "$port" "$nginx_port" "$latency" >"$work/proxy.log" 2>&1 &
    proxy_pid=$!
    wait_for_port "$port"
    url="http://127.0.0.1:$port/"
    echo "through a relay delaying each direction by $latency ms: $url"
fi

# One run of one tool: prints "seconds peak_kb files broken fidelity".
run_one() {
    local tool="$1" rep="$2" out="$work/out-${1/:/-}" start end
    rm -rf "$out"
    mkdir -p "$out"
    local timef="$work/time-${tool/:/-}-$rep.txt" mirror copy
    case "$tool" in
    tollbrook*|baseline)
        local conn="${tool#tollbrook}" bin="$tollbrook"
        conn="${conn#:}"
        [ "$tool" = baseline ] && conn="" bin="$baseline"
        # Older builds know no --quiet; their progress lines go to the log instead.
        local quiet=()
        grep -q -- --quiet <<<"$("$bin" crawl 2>&1 || true)" && quiet=(-q)
        export XDG_DATA_HOME="$out/data" XDG_CONFIG_HOME="$out/config"
        "$bin" add bench "$url" >/dev/null
        local env=()
        [ "$stall" = 1 ] && env=(TB_STALL_LOG="$work/stall-$rep.txt")
        start=$(date +%s.%N)
        env "${env[@]}" /usr/bin/time -v -o "$timef" "$bin" crawl "${quiet[@]}" \
            ${conn:+--connections "$conn"} bench >"$work/log-${tool/:/-}-$rep.txt" 2>&1 || true
        end=$(date +%s.%N)
        unset XDG_DATA_HOME XDG_CONFIG_HOME
        mirror="$out/data/Tollbrook Downloader/Downloaded Sites/bench"
        copy="$mirror"
        ;;
    wget)
        start=$(date +%s.%N)
        (cd "$out" && /usr/bin/time -v -o "$timef" wget -q -m -k -p -E -np -e robots=off "$url" \
            >"$work/log-$tool-$rep.txt" 2>&1) || true
        end=$(date +%s.%N)
        mirror="$out/127.0.0.1:$port"
        copy="$out"
        ;;
    httrack)
        start=$(date +%s.%N)
        /usr/bin/time -v -o "$timef" httrack "$url" -O "$out/copy" -q -%! -c8 -A0 -%c0 -s0 -%z \
            >"$work/log-$tool-$rep.txt" 2>&1 || true
        end=$(date +%s.%N)
        mirror="$out/copy/127.0.0.1_$port"
        copy="$out/copy"
        ;;
    esac
    local secs peak files broken score
    secs=$(python3 -c "print(f'{$end - $start:.3f}')")
    peak=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$timef")
    files=$(find "$mirror" -type f 2>/dev/null | wc -l)
    broken=$(python3 "$linkcheck" "$mirror" "127.0.0.1:$port" | sed -n 's/.*broken=\([0-9]*\).*/\1/p')
    score=$(python3 "$fidelity" --source-root "$root" --base-url "$url" --copy "$copy" 2>/dev/null \
        | head -1 | grep -o 'score=[0-9.]*' | cut -d= -f2)
    echo "$secs ${peak:-0} $files ${broken:-?} ${score:-?}"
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
            "files=$(cut -d' ' -f3 <<<"$r") broken=$(cut -d' ' -f4 <<<"$r") fidelity=$(cut -d' ' -f5 <<<"$r")"
        results[$tool]+="$r;"
    done
    if [ "$stall" = 1 ] && [ -f "$work/stall-$rep.txt" ]; then
        echo "rep $rep tollbrook event loop: $(cat "$work/stall-$rep.txt")"
    fi
done

echo
echo "site: $expected, $reps repetition(s), added delay per direction ${latency} ms"
python3 - "$tools" "$(for t in $tools; do printf '%s=%s\n' "$t" "${results[$t]}"; done)" <<'EOF'
import statistics, sys
tools = sys.argv[1].split()
rows = {}
for line in sys.argv[2].splitlines():
    name, runs = line.split("=", 1)
    rows[name] = [r.split() for r in runs.split(";") if r.strip()]
med = {t: statistics.median(float(r[0]) for r in rows[t]) for t in tools}
peers = [med[t] for t in tools if not t.startswith("tollbrook") and t != "baseline"]
best = min(peers) if peers else None
print(f"{'tool':<13} {'median s':>9} {'x peer':>7} {'peak MB':>8} {'files':>6} {'broken':>7} {'fidelity':>9}")
for t in tools:
    runs = rows[t]
    peak = max(int(r[1]) for r in runs) / 1024
    files = "/".join(sorted({r[2] for r in runs}))
    broken = "/".join(sorted({r[3] for r in runs}))
    score = "/".join(sorted({r[4] for r in runs if len(r) > 4}))
    ratio = f"{med[t] / best:.2f}" if best else "-"
    print(f"{t:<13} {med[t]:>9.2f} {ratio:>7} {peak:>8.1f} {files:>6} {broken:>7} {score:>9}")
EOF
