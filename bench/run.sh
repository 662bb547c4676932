#!/usr/bin/env bash
# Benchmark: quorvale against `cat` on two generated files of SIZE MiB, a
# dense one (about one line in five a DATE line, every rewritten form common)
# and a realistic one (about one line in 200 rewritten, long notes and places,
# names outside ASCII). For each file it times
#   - file to file: quorvale through its prompt (`<big.ged >out.ged`) on 1, 2,
#     4 and 8 CPUs (taskset: quorvale takes a thread for each CPU it may run
#     on), against `cat` and a read/write copy in 1 MiB blocks (`dd`);
#   - a pipe on either side, against the same pipeline with `cat` in
#     quorvale's place: `cat big.ged | quorvale` (`>out.ged` typed first) and
#     `quorvale <big.ged | cat >/dev/null`, with quorvale on all CPUs;
#   - under a load, file to file: the program on the largest set of CPUs as
#     it chooses its threads, against one thread (one CPU of the set) under
#     the same load: the set's last CPU busy with a busy loop, every CPU of
#     it busy, and a CPU quota of 1 and of 2 CPUs (a cgroup of its own,
#     where this user may make one);
#   - the awk yardstick, the same rules as a plain awk script, in fewer runs;
#   - a long held line: a 3 MiB NOTE line after a NAME line, followed by a
#     million ALIA lines (the first the NAME line's NICK line, ahead of the
#     NOTE line; the others ordinary lines, as the NAME line has its one),
#     then a 1 MiB NOTE line followed by 20,000 malformed lines (whose
#     messages all go ahead of the line still waiting), file to
#     file on one CPU and through a pipe (each should take under a second).
# Programs take turns in rounds (each once a round, after writing back what is
# dirty), so that all see the same load. Every quorvale variant's output must
# be identical to the yardstick's, at 10 MiB and at SIZE. It prints figures,
# no verdicts: one table with each program's median time on each file, the
# median over the rounds of its time over that of its reference in the same
# round, and its peak resident memory at 10 MiB and at SIZE; a table of the
# lowest and highest of those ratios; then the long held line's medians.
#
# Usage: bash bench/run.sh
# Knobs (environment): SIZE in MiB (default 1024); RUNS, the rounds (default
# 11); FIRST_CPU, the first of the CPUs used (default 0: CPUs 0 to N-1);
# AWK_RUNS, the yardstick's runs, in the first rounds (default 3; at 1024
# MiB a run takes about 1.5 minutes on the dense file and 50 s on the
# realistic one here); BENCH_BUILD (default build-bench); TMPDIR, where the
# data goes (about 5 x SIZE; removed afterwards). A run at the defaults takes
# about 15 minutes.
set -euo pipefail

repo="$(cd "$(dirname "$0")/.." && pwd)"
build="${BENCH_BUILD:-$repo/build-bench}"
runs="${RUNS:-11}"
awk_runs="${AWK_RUNS:-3}"
size="${SIZE:-1024}"
first_cpu="${FIRST_CPU:-0}"
if ! [[ $size =~ ^[1-9][0-9]*$ && $runs =~ ^[1-9][0-9]*$ && $awk_runs =~ ^[0-9]+$ ]]; then
  printf 'SIZE (MiB) and RUNS must be whole numbers above 0, AWK_RUNS at least 0\n' >&2
  exit 2
fi
((awk_runs <= runs)) || awk_runs=$runs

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
cmake --build "$build" --parallel 4 --target quorvale gen_gedcom >/dev/null
quorvale="$build/quorvale"
gen="$build/bench/gen_gedcom"
yardstick="$repo/bench/yardstick.awk"
# The messages' first field, the program's name and version as built.
banner="Quorvale v$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")"

work="$(mktemp -d "${TMPDIR:-/tmp}/quorvale-bench.XXXXXX")"
group=""
trap 'declare -F stop_load >/dev/null && stop_load; [[ -n $group ]] && rmdir "$group"; rm -rf "$work"' EXIT
cd "$work"
load_before="$(uptime)"

kinds=(dense realistic)
say "== generating the data in $work"
for kind in "${kinds[@]}"; do
  option=()
  [[ $kind == realistic ]] && option=(--realistic)
  "$gen" "${size}M" "${option[@]}" >"$kind.ged"
  "$gen" 10M "${option[@]}" >"$kind-10.ged"
done
awk 'BEGIN {
  long = "y"; while (length(long) < 3 * 1048576) long = long long
  print "0 HEAD"; print "1 NAME Held"; print "1 NOTE " substr(long, 1, 3 * 1048576)
  for (i = 0; i < 1000000; i++) print "1 ALIA Jo /X/"
  print "1 NOTE " substr(long, 1, 1048576)
  for (i = 0; i < 20000; i++) print "X BAD line"
  print "0 TRLR"
}' >held.ged
for input in *.ged; do
  printf '<%s >out.ged\n' "$input" >"$input.cmd"
  printf '<%s\n' "$input" >"$input.stdout.cmd"
done
# Without an output redirection the prompt comes out ahead of the filter's
# output: its length, to skip it when comparing.
prompt_bytes=$(printf '<dense-10.ged >/dev/null\n' | "$quorvale" 2>/dev/null | wc -c)

# ---- The programs. Each command runs in the work folder and writes out.ged
# (the output of the rows that end in /dev/null goes to SINK instead, when
# given); $T, in front of the program measured, keeps its peak RSS.
T="/usr/bin/time -f %M -o rss.txt"
Q="$(printf %q "$quorvale")"
threads=()
for n in 1 2 4 8; do ((first_cpu + n <= $(nproc --all))) && threads+=("$n"); done
# cpus N: the first N CPUs of those the benchmark uses, for taskset.
cpus() { echo "$first_cpu-$((first_cpu + $1 - 1))"; }
most=${threads[-1]}

command_of() {
  local variant="$1" input="$2" sink="${3:-/dev/null}"
  case "$variant" in
    cat) echo "$T cat $input >out.ged" ;;
    dd) echo "$T dd if=$input of=out.ged bs=1M status=none" ;;
    q[0-9]*) echo "$T taskset -c $(cpus "${variant#q}") $Q <$input.cmd >/dev/null" ;;
    # Under a load (see load_of): the program on the largest set of CPUs,
    # as it chooses its threads, and on one of them.
    *_default) echo "$(in_group "$variant")$T taskset -c $(cpus "$most") $Q <$input.cmd >/dev/null" ;;
    *_one) echo "$(in_group "$variant")$T taskset -c $first_cpu $Q <$input.cmd >/dev/null" ;;
    pipe_in_cat) echo "cat $input | $T cat >out.ged" ;;
    pipe_in_q | held_pipe) echo "(printf '>out.ged\n'; cat $input) | $T $Q >/dev/null" ;;
    held_file) echo "$T taskset -c $first_cpu $Q <$input.cmd >/dev/null" ;;
    pipe_out_cat) echo "$T cat <$input | cat >$sink" ;;
    pipe_out_q) echo "$T $Q <$input.stdout.cmd | cat >$sink" ;;
    awk) echo "$T mawk -v banner=$(printf %q "$banner") -f $(printf %q "$yardstick") $input >$input.awk" ;;
  esac
}

# The loads some rows run under: busy loops on CPUs of the set (its last,
# or all), or a CPU quota of 1 or 2 CPUs in a cgroup of their own (v1 or
# v2, where this user may make one; else those rows are left out).
declare -A hogs_of=([busy1]="$((first_cpu + most - 1))"
                    [busyall]="$(seq -s ' ' "$first_cpu" "$((first_cpu + most - 1))")")
declare -A quota_of=([quota1]=100000 [quota2]=200000)
load_of() { echo "${1%_*}"; }
make_group() {
  local v1=/sys/fs/cgroup/cpu v2=/sys/fs/cgroup
  if [[ -w $v1 && -e $v1/cpu.cfs_quota_us ]]; then
    group="$v1/quorvale-bench-$$"
    mkdir "$group" && echo 100000 >"$group/cpu.cfs_period_us" || group=""
  elif [[ -w $v2/cgroup.subtree_control ]] && grep -qw cpu "$v2/cgroup.controllers" 2>/dev/null; then
    echo +cpu >"$v2/cgroup.subtree_control" 2>/dev/null || true
    group="$v2/quorvale-bench-$$"
    mkdir "$group" || group=""
  fi
}
set_quota() {
  if [[ -e $group/cpu.cfs_quota_us ]]; then
    echo "$1" >"$group/cpu.cfs_quota_us"
  else
    echo "$1 100000" >"$group/cpu.max"
  fi
}
# in_group VARIANT: the words that start a quota row's command in the group.
in_group() {
  [[ -n ${quota_of[$(load_of "$1")]:-} ]] && printf 'echo $$ >%q/cgroup.procs && ' "$group"
  return 0
}
hog_pids=()
start_load() {
  local load c
  load=$(load_of "$1")
  for c in ${hogs_of[$load]:-}; do
    taskset -c "$c" bash -c 'while :; do :; done' &
    hog_pids+=($!)
  done
  [[ -n ${quota_of[$load]:-} ]] && set_quota "${quota_of[$load]}"
  ((${#hog_pids[@]})) && sleep 0.1
  return 0
}
stop_load() {
  if ((${#hog_pids[@]})); then
    kill "${hog_pids[@]}" 2>/dev/null || true
    wait "${hog_pids[@]}" 2>/dev/null || true
  fi
  hog_pids=()
  return 0
}

# Labels for the tables, in Markdown (a bar in a table cell is written \|).
declare -A label=(
  [cat]='`cat big.ged >out.ged`'
  [dd]='`dd bs=1M` (read/write copy)'
  [pipe_in_cat]='`cat big.ged \| cat >out.ged`'
  [pipe_in_q]='`cat big.ged \| quorvale` (`>out.ged`)'
  [pipe_out_cat]='`cat <big.ged \| cat >/dev/null`'
  [pipe_out_q]='`quorvale <big.ged \| cat >/dev/null`'
  [awk]='`mawk -f bench/yardstick.awk`'
)
# The row each time is divided by, in the same round.
declare -A reference=([pipe_in_q]=pipe_in_cat [pipe_out_q]=pipe_out_cat)
variants=(cat dd)
for n in "${threads[@]}"; do
  variants+=("q$n")
  label[q$n]="quorvale \`<big.ged >out.ged\`, $n CPU"
  ((n == 1)) || label[q$n]+=s
done
variants+=(pipe_in_cat pipe_in_q pipe_out_cat pipe_out_q)
make_group
loads=(busy1 busyall)
[[ -n $group ]] && loads+=(quota1 quota2)
declare -A load_label=([busy1]="$most CPUs, one busy" [busyall]="$most CPUs, all busy"
                       [quota1]="quota of 1 CPU" [quota2]="quota of 2 CPUs")
for load in "${loads[@]}"; do
  variants+=("${load}_one" "${load}_default")
  label[${load}_one]="${load_label[$load]}: 1 thread"
  label[${load}_default]="${load_label[$load]}: default"
  reference[${load}_default]=${load}_one
done
# True for the variants that run quorvale.
is_quorvale() { [[ $1 == q[0-9]* || $1 == *_q || $1 == *_one || $1 == *_default ]]; }
quorvale_variants=()
for variant in "${variants[@]}"; do
  is_quorvale "$variant" && quorvale_variants+=("$variant")
done

# once KEY OUTPUT COMMAND: runs COMMAND once, after removing OUTPUT and writing
# back what is dirty, so that every run creates its file afresh and none pays
# for another's writeback. Adds the wall time (microseconds) to times[KEY] and
# keeps the largest peak RSS (KiB) in rss[KEY]. Stops the benchmark, with the
# messages, when COMMAND fails.
declare -A times rss
once() {
  local key="$1" output="$2" command="$3" start end r
  rm -f "$output" rss.txt
  sync
  start_load "${key#*/}"
  start=$(date +%s%N)
  if ! bash -c "set -o pipefail; $command" 2>err.txt; then
    stop_load
    say "failed: $command"
    cat err.txt >&2
    exit 1
  fi
  end=$(date +%s%N)
  stop_load
  times[$key]+=" $(((end - start) / 1000))"
  r=$(tail -n 1 rss.txt)
  ((r > ${rss[$key]:-0})) && rss[$key]=$r
  return 0
}

# check VARIANT INPUT: out.ged, written by VARIANT from INPUT, must be the
# yardstick's output (INPUT.awk). The variant that writes into /dev/null runs
# once more, into out.ged.
check() {
  local variant="$1" input="$2" skip=0
  if [[ $variant == pipe_out_q ]]; then
    once check out.ged "$(command_of "$variant" "$input" out.ged)"
    skip=$prompt_bytes
  fi
  if ! cmp -i "$skip:0" out.ged "$input.awk" >&2; then
    say "$variant on $input: the output differs from the yardstick's"
    exit 1
  fi
}

say "== checking every variant against the yardstick (10 MiB)"
for kind in "${kinds[@]}"; do
  once check "$kind-10.ged.awk" "$(command_of awk "$kind-10.ged")"
  for variant in "${quorvale_variants[@]}"; do
    once "$kind/$variant/10" out.ged "$(command_of "$variant" "$kind-10.ged")"
    check "$variant" "$kind-10.ged"
  done
done
say "   identical"

say "== measuring on $size MiB, page cache warm"
cat dense.ged realistic.ged >/dev/null
for ((round = 1; round <= runs; round++)); do
  say "   round $round of $runs"
  for kind in "${kinds[@]}"; do
    if ((round <= awk_runs)); then
      once "$kind/awk" "$kind.ged.awk" "$(command_of awk "$kind.ged")"
    fi
    for variant in "${variants[@]}"; do
      once "$kind/$variant" out.ged "$(command_of "$variant" "$kind.ged")"
      if ((round == 1 && awk_runs > 0)) && is_quorvale "$variant"; then
        check "$variant" "$kind.ged"
      fi
    done
  done
done
say "== the long held line"
once check held.ged.awk "$(command_of awk held.ged)"
held_variants=(held_file held_pipe)
for ((round = 1; round <= runs; round++)); do
  for variant in "${held_variants[@]}"; do
    once "held/$variant" out.ged "$(command_of "$variant" held.ged)"
    ((round == 1)) && check "$variant" held.ged
  done
done
rm -f out.ged

# ---- The report.
# median: the median of the numbers on standard input.
median() {
  sort -g | awk '{ t[NR] = $1 }
                 END { if (NR) printf "%.6f", NR % 2 ? t[(NR + 1) / 2] : (t[NR / 2] + t[NR / 2 + 1]) / 2 }'
}
seconds() { printf '%s\n' ${times[$1]} | awk '{ print $1 / 1e6 }' | median; }
# paired KEY REFERENCE: the median over the rounds of KEY's time over
# REFERENCE's in the same round (KEY may have run in the first rounds only).
paired() {
  paste <(printf '%s\n' ${times[$1]}) <(printf '%s\n' ${times[$2]}) |
    awk 'NF == 2 { print $1 / $2 }' | median
}
# spread KEY REFERENCE: the lowest and the highest of those ratios.
spread() {
  paste <(printf '%s\n' ${times[$1]}) <(printf '%s\n' ${times[$2]}) |
    awk 'NF == 2 { r = $1 / $2; if (NR == 1 || r < lo) lo = r; if (NR == 1 || r > hi) hi = r }
         END { if (NR) printf "%.2f to %.2f", lo, hi }'
}
# fmt FORMAT EXPRESSION: the awk EXPRESSION printed in FORMAT.
fmt() { awk "BEGIN { printf \"$1\", $2 }"; }
kib() { [[ -n $1 ]] && awk -v k="$1" 'BEGIN { printf "%.1f MiB", k / 1024 }' || echo -; }

cpu=$(awk -F': ' '/^model name/ { name = $2 } /^cpu MHz/ { mhz = $2 }
                   END { printf "%s, %.0f MHz", name, mhz }' /proc/cpuinfo)
printf '\nMachine: %s CPUs (%s), %s GiB memory, %s file system; data in the page cache\n' \
  "$(nproc)" "$cpu" "$(awk '/^MemTotal/ { printf "%.0f", $2 / 1048576 }' /proc/meminfo)" \
  "$(df -T "$work" | awk 'NR == 2 { print $2 }')"
printf 'Load: before %s\n      after  %s\n' "${load_before##*load}" "$(uptime | sed 's/.*load//')"
printf 'Rounds: %s (yardstick %s); quorvale rows with a pipe run on all CPUs\n\n' "$runs" "$awk_runs"

# Each file, as the table's header describes it.
for kind in "${kinds[@]}"; do
  lines=$(wc -l <"$kind.ged")
  sample_lines=$(wc -l <"$kind-10.ged")
  dates=$(grep -c '^ *[0-9]* DATE ' "$kind-10.ged" || true)
  # Lines of the sample that do not come out unchanged: rewritten or reported.
  changed=$(comm -23 <(LC_ALL=C sort "$kind-10.ged") <(LC_ALL=C sort "$kind-10.ged.awk") | wc -l)
  printf '%s file: %s MiB, %s lines; in its 10 MiB sample %s DATE lines, %s\n' \
    "${kind^}" "$size" "$(fmt '%.1f M' "$(awk -v n="$lines" 'BEGIN { print n / 1e6 }')")" \
    "$(awk -v d="$dates" -v n="$sample_lines" 'BEGIN { printf "%.1f %%", 100 * d / n }')" \
    "$(awk -v c="$changed" -v n="$sample_lines" 'BEGIN { printf "1 line in %.0f changed", n / c }')"
done

# One table: for each program the median time and "x ref" on each file, and
# its largest peak RSS on either file at 10 MiB and at SIZE.
rule() { printf -- '-%.0s' $(seq "$1"); }
row='| %-44s | %9s | %8s | %11s | %8s | %12s | %12s |\n'
printf "\n$row" "Program" "dense s" "x ref" "realistic s" "x ref" "RSS 10 MiB" "RSS $size MiB"
printf '|%s|%s:|%s:|%s:|%s:|%s:|%s:|\n' "$(rule 46)" "$(rule 10)" "$(rule 9)" "$(rule 12)" \
  "$(rule 9)" "$(rule 13)" "$(rule 13)"
rows=("${variants[@]}")
((awk_runs > 0)) && rows+=(awk)
for variant in "${rows[@]}"; do
  cells=() small="" large=""
  for kind in "${kinds[@]}"; do
    key="$kind/$variant"
    cells+=("$(fmt '%.3f' "$(seconds "$key")")"
            "$(fmt '%.2f' "$(paired "$key" "$kind/${reference[$variant]:-cat}")")")
    [[ -n ${rss[$key/10]:-} ]] && ((${rss[$key/10]} > ${small:-0})) && small=${rss[$key/10]}
    ((${rss[$key]} > ${large:-0})) && large=${rss[$key]}
  done
  printf "$row" "${label[$variant]}" "${cells[@]}" "$(kib "$small")" "$(kib "$large")"
done

# How far the ratios of single rounds lie from the medians.
spread_row='| %-44s | %18s | %18s |\n'
printf "\n$spread_row" "x ref, lowest to highest round" "dense" "realistic"
printf '|%s|%s:|%s:|\n' "$(rule 46)" "$(rule 19)" "$(rule 19)"
for variant in "${rows[@]}"; do
  cells=()
  for kind in "${kinds[@]}"; do
    cells+=("$(spread "$kind/$variant" "$kind/${reference[$variant]:-cat}")")
  done
  printf "$spread_row" "${label[$variant]}" "${cells[@]}"
done

held_mib=$(fmt '%.1f' "$(stat -c %s held.ged) / 1048576")
printf '\nLong held line (%s MiB: a 3 MiB NOTE line and a million ALIA lines, a 1 MiB NOTE\n' \
  "$held_mib"
printf 'line and 20,000 malformed lines): file to file on one CPU %s s, through a pipe %s s\n' \
  "$(fmt '%.3f' "$(seconds held/held_file)")" "$(fmt '%.3f' "$(seconds held/held_pipe)")"
printf '(medians); peak RSS %s and %s.\n' "$(kib "${rss[held/held_file]}")" \
  "$(kib "${rss[held/held_pipe]}")"

printf '\nx ref: the median over the rounds of the time over that of the reference in the same\n'
printf 'round: `cat big.ged >out.ged` for file to file, the same pipeline with cat for the pipes.\n'
printf 'quorvale on N CPUs: taskset -c %s-(%s+N-1), at most 6 threads. The output of every\n' \
  "$first_cpu" "$first_cpu"
if ((awk_runs > 0)); then
  printf "quorvale row is identical to the yardstick's, at 10 MiB and at %s MiB.\n" "$size"
else
  printf "quorvale row is identical to the yardstick's at 10 MiB (not checked at %s MiB).\n" "$size"
fi
