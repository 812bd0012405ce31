#!/usr/bin/env bash
# Times quenlow-cli beside what users would otherwise run on the same WinHelp projects, and prints
# one table: median time, median processor time (user + system), MiB/s, ratio to cp, to quenlow-cli's
# first run and to the guaranteed floor, peak memory. With no option it gives the whole table of the
# README's performance section.
#
#   bench/compare.sh [--quick] [--runs N] [--sets "a b c d e"] [--build DIR] [--keep]
#
# Sets (written by quenlow-corpus, the same bytes on every machine):
#   a  200 files, 200 MiB         b  one file of 500 MiB
#   c  5,000 files asked to be 50 MiB, 107 MiB as written: a file holds its header and one whole
#      topic at least, 22 KiB on average
#   d  one file with a match every few bytes, at 25, 50 and 100 MiB (d25, d50, d100)
#   e  one file of 1 GiB, to show that the memory a repair takes does not grow with the file (only
#      quenlow-cli, cp and the guaranteed floor run on it)
# --quick makes every set a tenth of its size (c: 500 files) and takes 3 runs instead of 5, so
# that the whole comparison runs in a few minutes.
#
# Each tool runs on a fresh copy of the set, made outside the timing (hyperfine's --prepare); the
# runs of the tools alternate, one round after another, and the table gives the median of each.
# quenlow-cli runs twice: its first run over the untouched set makes the backups, its second run
# ("2nd run") goes over the repaired set, where no file holds an occurrence any more. On sets a and
# c quenlow-cli also runs with --jobs 1 (one file at a time), and both ways on two cores only
# (taskset -c 0,1), beside its default of one job per core. "--restore" puts the originals back
# over a fresh copy of the repaired set (its backups there), to be set beside the first run. Before
# timing, the output of every tool is checked to be byte-identical to quenlow-cli's, and the peak
# memory of one run is measured with GNU time.
#
# Two floors run beside quenlow-cli. The plain floor (bench/floor.cpp) is the repair done with the
# fewest system calls and none of quenlow-cli's guarantees (no lock, link, flush or change check, and
# a moment where the file is missing), streamed and read whole. The guaranteed floor
# (bench/guaranteed_floor.cpp) keeps them, in the fewest calls: the file looked at before it is
# opened, both locks, the backup as a link of the open file, an unnamed new file allocated before it
# is written, a flush only where no backup holds the old content, the change checks and the rename,
# each relative to one folder descriptor (16 calls for a small file); its backups are checked like
# quenlow-cli's. The "× floor" and "CPU × floor" columns set each row beside the guaranteed floor on
# as many threads (quenlow-cli's default and the other floors: one per core; --jobs 1, cp, sed, perl
# and Python: one; 2 cores: two); on set c the guaranteed floor also runs on 4 threads, and a line
# under the table sets quenlow-cli's processor time at its default jobs beside it. The load average
# of the machine at the start and at the end is printed with the table: the times are only as quiet
# as the machine was.
#
# The data goes to a new folder under $TMPDIR (or /tmp), removed at the end unless --keep is given.
# Needs hyperfine, GNU time, strace, GNU sed, perl and python3 (bash scripts/install-deps.sh
# hyperfine time strace).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
source "$here/../scripts/lib/on-error.sh"
root=$(dirname "$here")
quick=0
runs=
sets="a b c d e"
build="$root/build-bench"
keep=0
while [ $# -gt 0 ]; do
  case "$1" in
    --quick) quick=1 ;;
    --runs) runs=$2; shift ;;
    --sets) sets=$2; shift ;;
    --build) build=$2; shift ;;
    --keep) keep=1 ;;
    -h|--help) sed -n '2,/^set -euo/p' "$0" | sed '$d' | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "compare.sh: unknown argument $1" >&2; exit 2 ;;
  esac
  shift
done
mkdir -p "$build" && build=$(cd "$build" && pwd)
[ -n "$runs" ] || runs=$([ $quick = 1 ] && echo 3 || echo 5)

for tool in hyperfine /usr/bin/time strace sed perl python3 cmake taskset; do
  command -v "$tool" >/dev/null || { echo "compare.sh: $tool is missing (bash scripts/install-deps.sh hyperfine time strace)" >&2; exit 2; }
done

# The release build of quenlow-cli and of the corpus generator.
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build "$build" --target quenlow-cli quenlow-corpus quenlow-floor quenlow-guaranteed-floor >/dev/null
cli="$build/cli/quenlow-cli"
floor="$build/bench/quenlow-floor"
kept="$build/bench/quenlow-guaranteed-floor"
# The rows for --jobs, where this quenlow-cli has the option.
jobs=
usage=$("$cli" --help)
if grep -q -- '--jobs' <<<"$usage"; then jobs=1; fi
corpus="$build/bench/quenlow-corpus"
# The desktop program's Go!, timed on set c where the program is built (Qt 6 found).
window=
targets=$(cmake --build "$build" --target help 2>/dev/null)
if grep -q '^window_bench' <<<"$targets"; then
  cmake --build "$build" --target window_bench >/dev/null && window="$build/bench/window_bench"
fi

# Set name, files, MiB, generator options; sizes are cut tenfold in quick mode.
declare -a plan=()
scale() { if [ $quick = 1 ]; then echo $(( $1 / 10 )); else echo "$1"; fi; }
for s in $sets; do
  case "$s" in
    a) plan+=("a $(scale 200) $(scale 200) -") ;;
    b) plan+=("b 1 $(scale 500) -") ;;
    c) plan+=("c $(scale 5000) $(scale 50) -") ;;
    d) for mib in 25 50 100; do
         if [ $quick = 1 ]; then plan+=("d$((mib / 5)) 1 $((mib / 5)) --dense"); else plan+=("d$mib 1 $mib --dense"); fi
       done ;;
    e) plan+=("e 1 $(scale 1024) -") ;;
    *) echo "compare.sh: unknown set $s" >&2; exit 2 ;;
  esac
done

load_start=$(cut -d' ' -f1-3 /proc/loadavg)
work=$(mktemp -d "${TMPDIR:-/tmp}/quenlow-bench.XXXXXX")
cleanup() { if [ $keep = 0 ]; then rm -rf "$work"; else echo "data kept in $work"; fi; }
trap cleanup EXIT

# Room for the largest set four times over: the set, its repaired copy, the run copy and cp's copy.
largest=0
for entry in "${plan[@]}"; do read -r _ _ mib _ <<<"$entry"; [ "$mib" -gt "$largest" ] && largest=$mib; done
free=$(df -Pm "$work" | awk 'NR == 2 {print $4}')
if [ "$free" -lt $(( largest * 5 )) ]; then
  echo "compare.sh: $free MiB free in $work, $(( largest * 5 )) MiB needed" >&2
  exit 2
fi

pattern='s/\\\*\\footnote/\\footnote/gI'
perl_expr='s/\\\*\\footnote/\\footnote/gi'
results="$work/results.tsv"
: >"$results"
fsync_notes=()
window_notes=()

for entry in "${plan[@]}"; do
  read -r name files mib options <<<"$entry"
  dir="$work/$name"
  master="$dir/master"
  repaired="$dir/repaired"
  run="$dir/run"
  mkdir -p "$dir"
  echo "== set $name: $files files, $mib MiB" >&2
  if [ "$options" = "-" ]; then "$corpus" "$master" "$files" "$mib"; else "$corpus" $options "$master" "$files" "$mib"; fi
  bytes=$(cat "$master"/*.rtf | wc -c)
  cp -a "$master" "$repaired"
  "$cli" -q "$repaired/project.hpj"
  # The second run's expected output: the repair applied to the repaired files once more.
  cp -a "$repaired" "$dir/twice"
  (cd "$dir/twice" && LC_ALL=C perl -0777 -pi -e "$perl_expr" -- *.rtf)

  fresh="rm -rf '$run' && cp -a '$master' '$run'"
  fresh_repaired="rm -rf '$run' && cp -a '$repaired' '$run'"
  fresh_cp="$fresh && mkdir '$run/copy'"
  names=("quenlow-cli" "quenlow-cli 2nd run" "cp")
  preps=("$fresh" "$fresh_repaired" "$fresh_cp")
  cmds=("'$cli' -q '$run/project.hpj'"
        "'$cli' -q '$run/project.hpj'"
        "cd '$run' && cp -t copy -- *.rtf")
  expect=("$repaired" "$dir/twice" "$master")
  outdir=("$run" "$run" "$run/copy")
  # The restore over the repaired set, beside the repair: every file gets its original back.
  names+=("quenlow-cli --restore")
  preps+=("$fresh_repaired")
  cmds+=("'$cli' -q --restore '$run/project.hpj'")
  expect+=("$master")
  outdir+=("$run")
  if [ "$name" != e ]; then
    names+=("sed -i" "perl -0777 -pi" "python3 script")
    preps+=("$fresh" "$fresh" "$fresh")
    cmds+=("cd '$run' && LC_ALL=C sed -i '$pattern' -- *.rtf"
           "cd '$run' && LC_ALL=C perl -0777 -pi -e '$perl_expr' -- *.rtf"
           "cd '$run' && python3 '$here/py_repair.py' *.rtf")
    expect+=("$repaired" "$repaired" "$repaired")
    outdir+=("$run" "$run" "$run")
  fi
  # The floor: the same repair with the fewest calls and none of quenlow-cli's guarantees, streamed
  # and read whole, on as many threads as quenlow-cli's default jobs (and on one, and on 2 cores).
  # The guaranteed floor: the same repair with quenlow-cli's guarantees in the fewest calls, on as
  # many threads as quenlow-cli's default jobs, on one, on 2 cores and, on set c, on four.
  names+=("guaranteed floor")
  preps+=("$fresh")
  cmds+=("cd '$run' && '$kept' --threads $(nproc) -- *.rtf")
  expect+=("$repaired")
  outdir+=("$run")
  if [ "$name" = a ] || [ "$name" = c ]; then
    names+=("guaranteed floor, 1 thread" "2 cores: guaranteed floor")
    preps+=("$fresh" "$fresh")
    cmds+=("cd '$run' && '$kept' --threads 1 -- *.rtf"
           "cd '$run' && taskset -c 0,1 '$kept' --threads 2 -- *.rtf")
    expect+=("$repaired" "$repaired")
    outdir+=("$run" "$run")
  fi
  if [ "$name" = c ]; then
    names+=("guaranteed floor, 4 threads")
    preps+=("$fresh")
    cmds+=("cd '$run' && '$kept' --threads 4 -- *.rtf")
    expect+=("$repaired")
    outdir+=("$run")
  fi
  if [ "$name" != e ]; then
    for mode in streamed whole; do
      names+=("floor $mode")
      preps+=("$fresh")
      cmds+=("cd '$run' && '$floor' --$mode --threads $(nproc) -- *.rtf")
      expect+=("$repaired")
      outdir+=("$run")
      if [ "$name" = a ] || [ "$name" = c ]; then
        names+=("floor $mode, 1 thread" "2 cores: floor $mode")
        preps+=("$fresh" "$fresh")
        cmds+=("cd '$run' && '$floor' --$mode --threads 1 -- *.rtf"
               "cd '$run' && taskset -c 0,1 '$floor' --$mode --threads 2 -- *.rtf")
        expect+=("$repaired" "$repaired")
        outdir+=("$run" "$run")
      fi
    done
  fi
  if [ -n "$jobs" ] && { [ "$name" = a ] || [ "$name" = c ]; }; then
    names+=("quenlow-cli --jobs 1" "quenlow-cli --jobs 1 2nd run" "2 cores: quenlow-cli" "2 cores: quenlow-cli --jobs 1"
            "quenlow-cli --restore --jobs 1")
    preps+=("$fresh" "$fresh_repaired" "$fresh" "$fresh" "$fresh_repaired")
    cmds+=("'$cli' -q --jobs 1 '$run/project.hpj'"
           "'$cli' -q --jobs 1 '$run/project.hpj'"
           "taskset -c 0,1 '$cli' -q '$run/project.hpj'"
           "taskset -c 0,1 '$cli' -q --jobs 1 '$run/project.hpj'"
           "'$cli' -q --restore --jobs 1 '$run/project.hpj'")
    expect+=("$repaired" "$dir/twice" "$repaired" "$repaired" "$master")
    outdir+=("$run" "$run" "$run" "$run" "$run")
  fi

  # Check and peak memory: one run of each tool under GNU time.
  peaks=()
  for i in "${!names[@]}"; do
    bash -c "${preps[$i]}"
    /usr/bin/time -f '%M' -o "$dir/peak" bash -c "${cmds[$i]}"
    if ! python3 "$here/compare_report.py" same "${expect[$i]}" "${outdir[$i]}"; then
      echo "compare.sh: ${names[$i]} gave other bytes than quenlow-cli on set $name" >&2
      exit 1
    fi
    if { [ "$i" = 0 ] || [[ "${names[$i]}" == *"guaranteed floor"* ]]; } &&
       ! python3 "$here/compare_report.py" same "$master" "$run" .rtk; then
      echo "compare.sh: the backups of ${names[$i]} differ from the files on set $name" >&2
      exit 1
    fi
    peaks[$i]=$(tail -1 "$dir/peak")
  done

  # The second run's time in fsync, the flush that replacing the only copy of a file needs.
  bash -c "$fresh_repaired"
  strace -f -c -w -e trace=fsync,fdatasync -o "$dir/fsync" "$cli" -q "$run/project.hpj"
  flush=$(awk '$NF == "fsync" || $NF == "fdatasync" {s += $2} END {printf "%.3f", s}' "$dir/fsync")
  fsync_notes+=("set $name: the 2nd run spends ${flush} s in fsync")

  # The timed rounds: every tool once per round, in turn.
  jsons=()
  for round in $(seq 1 "$runs"); do
    args=()
    for i in "${!names[@]}"; do args+=(--prepare "${preps[$i]}" -n "${names[$i]}" "${cmds[$i]}"); done
    hyperfine --runs 1 --style none --export-json "$dir/round$round.json" "${args[@]}" >/dev/null
    jsons+=("$dir/round$round.json")
  done
  # The window: Go! over the same set, one run per round on a fresh copy, checked like the others.
  if [ -n "$window" ] && [ "${name%%[0-9]*}" = c ]; then
    goes=()
    for round in $(seq 1 "$runs"); do
      bash -c "$fresh"
      if ! go=$(QT_QPA_PLATFORM=offscreen "$window" "$run/project.hpj" 2>"$dir/window.err"); then
        cat "$dir/window.err" >&2
        exit 1
      fi
      goes+=("$go")
      python3 "$here/compare_report.py" same "$repaired" "$run" || { echo "compare.sh: the window's Go! gave other bytes on set $name" >&2; exit 1; }
    done
    window_notes+=("set $name: the window's Go! is timed from the choice to \"All done!\", without start-up")
    printf '%s\t%s\t%s\t%s' "$name" "$bytes" "window Go!" "-" >>"$results"
    printf '\t%s' "${goes[@]}" >>"$results"
    printf '\n' >>"$results"
  fi
  for i in "${!names[@]}"; do
    printf '%s\t%s\t%s\t%s' "$name" "$bytes" "${names[$i]}" "${peaks[$i]}" >>"$results"
    printf '\t%s' "${jsons[@]}" >>"$results"
    printf '\n' >>"$results"
  done
  rm -rf "$master" "$repaired" "$dir/twice" "$run"
done

echo
echo "quenlow-cli $("$cli" --version | awk '{print $2}'), $(nproc) cores, $(uname -sr), $runs runs per tool$([ $quick = 1 ] && echo ', quick mode')," \
  "load average $load_start at the start, $(cut -d' ' -f1-3 /proc/loadavg) at the end"
echo
python3 "$here/compare_report.py" table "$results"
echo
for note in "${fsync_notes[@]}" "${window_notes[@]}"; do echo "$note"; done
[ -n "$window" ] || echo "the window's Go! was not measured: the desktop program is not built in $build"
