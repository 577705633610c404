#!/usr/bin/env bash
# Extraction benchmark (not a test): unpacks the packing benchmark's archives
# with a Release tavimorzip-cli and with unzip, bsdtar and GNU tar, and prints
# time ratios and peak memory.
#
#   bench/extract.sh [CLI OUT] [--big] [--runs N]
#     CLI  a Release tavimorzip-cli (default: built here in build/bench)
#     OUT  the packing benchmark's folder holding corpus/, peer.zip, peer.tgz
#          (default: bench/out; archives missing there are made here)
#     --big  also unpack one 2 GiB member from ZIP and TGZ to check that peak
#            memory stays flat whatever the member size
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

cli=""
out=""
big=0
runs=3
positional=()
while [ $# -gt 0 ]; do
  case "$1" in
    --big) big=1; shift ;;
    --runs) runs=$2; shift 2 ;;
    *) positional+=("$1"); shift ;;
  esac
done
[ ${#positional[@]} -ge 1 ] && cli=${positional[0]}
[ ${#positional[@]} -ge 2 ] && out=${positional[1]}

for tool in unzip bsdtar tar gzip zip python3; do
  command -v "$tool" >/dev/null || { echo "missing tool: $tool (scripts/setup-deps)" >&2; exit 1; }
done
[ -x /usr/bin/time ] || { echo "missing /usr/bin/time" >&2; exit 1; }

if [ -z "$cli" ]; then
  build=build/bench
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTAVIMOR_SANITIZE=OFF \
    -DTAVIMOR_BUILD_TESTS=OFF -DTAVIMOR_BUILD_GUI=OFF >/dev/null
  cmake --build "$build" --target tavimorzip-cli >/dev/null
  cli=$root/$build/cli/tavimorzip-cli
fi
[ -z "$out" ] && out=$root/bench/out
mkdir -p "$out"
out=$(cd "$out" && pwd)
case "$cli" in /*) ;; *) cli=$root/$cli ;; esac
cd "$out"

# Archives to unpack: the packing benchmark leaves peer.zip and peer.tgz;
# without them a corpus and the archives are made here.
if [ ! -f peer.zip ] || [ ! -f peer.tgz ]; then
  if [ ! -d corpus ]; then
    echo "generating corpus..."
    python3 "$root/bench/make_corpus.py" corpus 5000
  fi
  [ -f peer.zip ] || zip -6 -r -q peer.zip corpus
  [ -f peer.tgz ] || tar --format=pax -cf - corpus | gzip -6 > peer.tgz
fi

scratch=$(mktemp -d "$out/extract.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

# measure NAME COMMAND...: fastest wall time of $runs runs (each into a fresh
# folder, $scratch/x), and the peak RSS in KiB.
declare -A seconds rss
measure() {
  local name=$1; shift
  local best="" peak=0 log
  log=$(mktemp)
  for _ in $(seq "$runs"); do
    rm -rf "$scratch/x"
    mkdir -p "$scratch/x"
    sync
    /usr/bin/time -v "$@" >/dev/null 2>"$log" || { cat "$log" >&2; exit 1; }
    local t m
    t=$(awk -F': ' '/Elapsed \(wall clock\)/ {print $2}' "$log" |
        awk -F: '{ if (NF == 3) print $1*3600 + $2*60 + $3; else print $1*60 + $2 }')
    m=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$log")
    if [ -z "$best" ] || awk -v a="$t" -v b="$best" 'BEGIN { exit !(a < b) }'; then best=$t; fi
    [ "$m" -gt "$peak" ] && peak=$m
  done
  rm -f "$log"
  rm -rf "$scratch/x"
  seconds[$name]=$best
  rss[$name]=$peak
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b == 0) print "n/a"; else printf "%.2f", a / b }'; }
row() { printf '%-28s %9s %12s\n' "$1" "${seconds[$2]}" "${rss[$2]}"; }

echo
echo "extraction: peer.zip $(stat -c %s peer.zip) bytes, peer.tgz $(stat -c %s peer.tgz) bytes"
measure ours_zip "$cli" extract "$out/peer.zip" "$scratch/x/o"
measure unzip_zip unzip -q "$out/peer.zip" -d "$scratch/x/o"
measure bsdtar_zip bsdtar -xf "$out/peer.zip" -C "$scratch/x"
measure ours_tgz "$cli" extract "$out/peer.tgz" "$scratch/x/o"
measure tar_tgz tar -xzf "$out/peer.tgz" -C "$scratch/x"
measure bsdtar_tgz bsdtar -xf "$out/peer.tgz" -C "$scratch/x"

printf '\n%-28s %9s %12s\n' "command" "seconds" "peak KiB"
row "tavimorzip-cli extract zip" ours_zip
row "unzip -q" unzip_zip
row "bsdtar -xf (zip)" bsdtar_zip
row "tavimorzip-cli extract tgz" ours_tgz
row "tar -xzf" tar_tgz
row "bsdtar -xf (tgz)" bsdtar_tgz
echo
echo "zip time ratio (ours / unzip):    $(ratio "${seconds[ours_zip]}" "${seconds[unzip_zip]}")  (target <= 1.00)"
echo "zip time ratio (ours / bsdtar):   $(ratio "${seconds[ours_zip]}" "${seconds[bsdtar_zip]}")"
echo "tgz time ratio (ours / tar -xzf): $(ratio "${seconds[ours_tgz]}" "${seconds[tar_tgz]}")  (target <= 1.10)"
echo "tgz time ratio (ours / bsdtar):   $(ratio "${seconds[ours_tgz]}" "${seconds[bsdtar_tgz]}")"

if [ "$big" = 1 ]; then
  if [ ! -f big-member.zip ] || [ ! -f big-member.tgz ]; then
    echo "making archives with one 2 GiB member..."
    mkdir -p big-src
    [ -f big-src/huge.bin ] || head -c $((2 * 1024 * 1024 * 1024)) /dev/urandom > big-src/huge.bin
    (cd big-src && zip -1 -q ../big-member.zip huge.bin)
    tar -C big-src -cf - huge.bin | gzip -1 > big-member.tgz
  fi
  runs=1
  measure big_zip "$cli" extract "$out/big-member.zip" "$scratch/x/o"
  measure big_tgz "$cli" extract "$out/big-member.tgz" "$scratch/x/o"
  echo
  echo "2 GiB member, zip: ${seconds[big_zip]} s, peak ${rss[big_zip]} KiB (target < 65536 KiB)"
  echo "2 GiB member, tgz: ${seconds[big_tgz]} s, peak ${rss[big_tgz]} KiB (target < 65536 KiB)"
fi
