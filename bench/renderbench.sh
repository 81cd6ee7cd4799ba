#!/usr/bin/env bash
# Rendering benchmark: renders every HTML page of a site served by nginx on 127.0.0.1 with
# `tollbrook-render-probe` and prints the pages a second and the peak memory of the whole
# process tree (the program and its browser-engine processes), sampled every 0.2 s: the sum
# of proportional set sizes (shared pages split between the processes) and of resident sizes.
#
#   bash bench/renderbench.sh [--root DIR] [--renderers N] [--probe PATH]
#
# By default it serves Debian's MkDocs documentation (mkdocs-doc; its search runs in a
# worker that loads lunr.js and a 470 KB index on every page), installed when missing.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
repo="$(dirname "$here")"
root=/usr/share/doc/mkdocs/html renderers=2 probe="$repo/build/tollbrook-render-probe"
while [ $# -gt 0 ]; do
    case "$1" in
    --root) root="$2"; shift 2 ;;
    --renderers) renderers="$2"; shift 2 ;;
    --probe) probe="$2"; shift 2 ;;
    -h|--help) sed -n '2,10p' "$0"; exit 0 ;;
    *) echo "unknown option: $1" >&2; exit 2 ;;
    esac
done

need=()
[ -x /usr/sbin/nginx ] || need+=(nginx-light)
[ "$root" != /usr/share/doc/mkdocs/html ] || [ -d "$root" ] || need+=(mkdocs-doc)
if [ ${#need[@]} -gt 0 ]; then
    SUDO=""
    [ "$(id -u)" -ne 0 ] && SUDO="sudo"
    $SUDO apt-get install -y -qq "${need[@]}" >/dev/null
fi
[ -x "$probe" ] || { echo "no program at $probe (bash scripts/build.sh)" >&2; exit 1; }

work=$(mktemp -d)
nginx_pid=""
cleanup() {
    [ -n "$nginx_pid" ] && kill "$nginx_pid" 2>/dev/null && wait "$nginx_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

port=$(python3 -c "import socket; s=socket.socket(); s.bind(('127.0.0.1',0)); print(s.getsockname()[1])")
mkdir -p "$work/nginx"
cat >"$work/nginx/nginx.conf" <<CONF
worker_processes 1;
master_process off;
pid "$work/nginx/nginx.pid";
error_log "$work/nginx/error.log" warn;
events { worker_connections 1024; }
http {
    access_log "$work/nginx/access.log";
    client_body_temp_path "$work/nginx/client_body";
    proxy_temp_path "$work/nginx/proxy";
    fastcgi_temp_path "$work/nginx/fastcgi";
    uwsgi_temp_path "$work/nginx/uwsgi";
    scgi_temp_path "$work/nginx/scgi";
    types {
        text/html htm html;
        text/css css;
        image/png png;
        image/svg+xml svg;
        application/javascript js;
        application/json json;
        font/woff2 woff2;
        font/woff woff;
        text/plain txt;
    }
    default_type application/octet-stream;
    server {
        listen 127.0.0.1:$port;
        root "$root";
        index index.html;
        location / { }
    }
}
CONF
/usr/sbin/nginx -p "$work/nginx" -c "$work/nginx/nginx.conf" -e "$work/nginx/error.log" -g "daemon off;" &
nginx_pid=$!
for _ in $(seq 50); do
    python3 -c "import socket; socket.create_connection(('127.0.0.1',$port),0.2)" 2>/dev/null && break
    sleep 0.1
done

mapfile -t urls < <(cd "$root" && find . -name '*.html' ! -name 404.html | sort | sed "s|^\./|http://127.0.0.1:$port/|")
echo "${#urls[@]} pages of $root, $renderers renderers"

start=$(date +%s.%N)
QT_QPA_PLATFORM=offscreen "$probe" --brief --renderers "$renderers" "${urls[@]}" \
    >"$work/probe.out" 2>"$work/probe.err" &
pid=$!
# Peak memory of the process tree while it runs.
python3 - "$pid" >"$work/memory" <<'PY'
import os, sys, time
root = int(sys.argv[1])
def tree():
    children = {}
    for p in os.listdir('/proc'):
        if p.isdigit():
            try:
                with open(f'/proc/{p}/stat') as f:
                    ppid = int(f.read().rsplit(')', 1)[1].split()[1])
                children.setdefault(ppid, []).append(int(p))
            except OSError:
                pass
    out, todo = [], [root]
    while todo:
        p = todo.pop()
        out.append(p)
        todo += children.get(p, [])
    return out
def sizes(p):
    pss = rss = 0
    try:
        with open(f'/proc/{p}/smaps_rollup') as f:
            for line in f:
                if line.startswith('Pss:'): pss = int(line.split()[1])
                elif line.startswith('Rss:'): rss = int(line.split()[1])
    except OSError:
        pass
    return pss, rss
peak_pss = peak_rss = peak_procs = 0
while os.path.exists(f'/proc/{root}'):
    procs = tree()
    s = [sizes(p) for p in procs]
    peak_pss = max(peak_pss, sum(x[0] for x in s))
    peak_rss = max(peak_rss, sum(x[1] for x in s))
    peak_procs = max(peak_procs, len(procs))
    time.sleep(0.2)
print(peak_pss // 1024, peak_rss // 1024, peak_procs)
PY
wait "$pid" || true
end=$(date +%s.%N)
read -r pss rss procs <"$work/memory"
grep "^http" "$work/probe.out" | cut -f2 | sort | uniq -c | sed 's/^/  outcome: /'
tail -1 "$work/probe.out"
python3 -c "print(f'wall {($end-$start):.1f} s, {${#urls[@]}/($end-$start):.2f} pages/s; peak memory of the process tree: {$pss} MB proportional, {$rss} MB resident, {$procs} processes')"
echo "requests nginx answered: $(wc -l <"$work/nginx/access.log")"
