#!/usr/bin/env bash
# Benchmark: quorvale file to file through its prompt, against `cat` (the
# floor of a file-to-file pass), a read/write copy in 1 MiB blocks (`dd`) and
# the awk yardstick that applies the same rules. Builds in Release in its own
# build directory, generates the data once in a temporary folder (removed
# afterwards), warms the page cache, and prints median wall time, MiB/s, peak
# resident memory and the ratios, plus a doubling check for linear cost.
#
# Usage: bash bench/run.sh
# Knobs (environment): RUNS (default 7) for quorvale, cat and dd; AWK_RUNS
# (default 3) for the yardstick, about 3 minutes a run on 1 GiB here;
# SIZE (default 1G); BENCH_BUILD (default build-bench); TMPDIR.
set -euo pipefail

repo="$(cd "$(dirname "$0")/.." && pwd)"
build="${BENCH_BUILD:-$repo/build-bench}"
runs="${RUNS:-7}"
awk_runs="${AWK_RUNS:-3}"
size="${SIZE:-1G}"

say() { printf '%s\n' "$*" >&2; }

# Tools a fresh machine may lack: GNU time for the peak memory, mawk for the
# yardstick.
need=()
[[ -x /usr/bin/time ]] || need+=(time)
command -v mawk >/dev/null || need+=(mawk)
if ((${#need[@]})); then
  sudo=""
  [[ $(id -u) -eq 0 ]] || sudo="sudo"
  $sudo apt-get update -q >&2
  $sudo apt-get install -y -q "${need[@]}" >&2
fi

say "== building (Release) in $build"
cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=Release -DQUORVALE_TESTS=OFF \
  -DQUORVALE_BENCH=ON >/dev/null
cmake --build "$build" --parallel --target quorvale gen_gedcom >/dev/null
quorvale="$build/quorvale"
gen="$build/bench/gen_gedcom"

work="$(mktemp -d "${TMPDIR:-/tmp}/quorvale-bench.XXXXXX")"
trap 'rm -rf "$work"' EXIT
cd "$work"

say "== generating data in $work"
"$gen" "$size" >big.ged
half_bytes=$(($(stat -c %s big.ged) / 2))
"$gen" "$half_bytes" >half.ged
"$gen" 10M >small.ged

mib() { awk -v b="$1" 'BEGIN { printf "%.0f", b / 1048576 }'; }
lines() { awk -v n="$(wc -l <"$1")" 'BEGIN { printf "%.1f M", n / 1e6 }'; }

# once NAME OUTPUT COMMAND: runs COMMAND (a shell command line, in the work
# folder) once, after removing OUTPUT and writing back what is dirty, so that
# every run creates its file afresh and none pays for another's writeback.
# Adds the wall time (microseconds) to times[NAME] and keeps the largest
# peak RSS (KiB) in rss[NAME].
declare -A times rss
once() {
  local name="$1" output="$2" command="$3" start end r
  rm -f "$output"
  sync
  start=$(date +%s%N)
  /usr/bin/time -f %M -o rss.txt sh -c "$command"
  end=$(date +%s%N)
  times[$name]+=" $(((end - start) / 1000))"
  r=$(tail -n 1 rss.txt)
  ((r > ${rss[$name]:-0})) && rss[$name]=$r
  return 0
}

# The median of times[NAME], in seconds.
median() {
  printf '%s\n' ${times[$1]} | sort -n |
    awk '{ t[NR] = $1 } END { m = NR % 2 ? t[(NR + 1) / 2] : (t[NR / 2] + t[NR / 2 + 1]) / 2
                              printf "%.3f", m / 1e6 }'
}

filter() { printf '<%s >%s\n' "$1" "$2"; }
run_quorvale="'$quorvale' >/dev/null 2>&1 <"

warm() { cat "$@" >/dev/null; }

say "== checking that quorvale and the yardstick agree (10 MiB)"
filter small.ged small.out >small.cmd
"$quorvale" <small.cmd >/dev/null 2>&1
mawk -f "$repo/bench/yardstick.awk" small.ged >small.awk 2>/dev/null
cmp small.out small.awk >&2
say "   identical"

big_bytes=$(stat -c %s big.ged)
say "== measuring on big.ged ($(mib "$big_bytes") MiB), page cache warm"
filter big.ged out.ged >big.cmd
filter half.ged half.out >half.cmd
warm big.ged half.ged small.ged
# Rounds of one run each, so that all see the same load on the machine.
for ((round = 1; round <= runs; round++)); do
  say "   round $round of $runs"
  once quorvale out.ged "$run_quorvale big.cmd"
  once cat copy.ged "cat big.ged >copy.ged"
  once dd copy.ged "dd if=big.ged of=copy.ged bs=1M status=none"
  once half half.out "$run_quorvale half.cmd"
  once small small.out "$run_quorvale small.cmd"
done
rm -f copy.ged half.out
for ((round = 1; round <= awk_runs; round++)); do
  say "   yardstick, run $round of $awk_runs"
  once awk awk.ged "mawk -f '$repo/bench/yardstick.awk' big.ged >awk.ged 2>/dev/null"
done
cmp out.ged awk.ged >&2
rm -f awk.ged
q_time=$(median quorvale) c_time=$(median cat) d_time=$(median dd)
a_time=$(median awk) h_time=$(median half)
q_rss=${rss[quorvale]} c_rss=${rss[cat]} d_rss=${rss[dd]} a_rss=${rss[awk]}
s_rss=${rss[small]}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
speed() { awk -v bytes="$big_bytes" -v t="$1" 'BEGIN { printf "%.0f", bytes / 1048576 / t }'; }
kib() { awk -v k="$1" 'BEGIN { printf "%.1f MiB", k / 1024 }'; }

cpu=$(awk -F': ' '/^model name/ { print $2; exit }' /proc/cpuinfo)
printf '\nMachine: %s CPUs, %s; file %s MiB (%s lines), in the page cache\n\n' \
  "$(nproc)" "$cpu" "$(mib "$big_bytes")" "$(lines big.ged)"
printf '| %-32s | %9s | %8s | %12s |\n' "Program (file to file)" "median s" "MiB/s" "peak RSS"
printf '|%s|%s|%s|%s|\n' "$(printf -- '-%.0s' {1..34})" "$(printf -- '-%.0s' {1..11})" \
  "$(printf -- '-%.0s' {1..10})" "$(printf -- '-%.0s' {1..14})"
row() { printf '| %-32s | %9s | %8s | %12s |\n' "$1" "$2" "$(speed "$2")" "$(kib "$3")"; }
row "quorvale <big.ged >out.ged" "$q_time" "$q_rss"
row "cat big.ged >copy.ged" "$c_time" "$c_rss"
row "dd bs=1M (read/write copy)" "$d_time" "$d_rss"
row "mawk -f bench/yardstick.awk" "$a_time" "$a_rss"
printf '\n'
printf -- '- quorvale / cat wall time: %s (target at most 1.5); quorvale / dd: %s\n' \
  "$(ratio "$q_time" "$c_time")" "$(ratio "$q_time" "$d_time")"
printf -- '- quorvale throughput / yardstick: %sx (target at least 20)\n' \
  "$(ratio "$a_time" "$q_time")"
printf -- '- peak RSS of quorvale: %s on 10 MiB, %s on %s MiB (target at most 8 MiB)\n' \
  "$(kib "$s_rss")" "$(kib "$q_rss")" "$(mib "$big_bytes")"
printf -- '- doubling: %s MiB in %s s, %s MiB in %s s, ratio %s (linear: 2)\n' \
  "$(mib "$(stat -c %s half.ged)")" "$h_time" "$(mib "$big_bytes")" "$q_time" \
  "$(ratio "$q_time" "$h_time")"
