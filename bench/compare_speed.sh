# shellcheck shell=bash
# The speed table of bench/compare (ONLY=speed), sourced by it after its other parts: it
# uses their helpers (seconds, peakKb, calc, median, makeLog, kindsPath, checkReport,
# reportRecords, viewsFigure) and settings (APP, BASE, CACHE, TMP, RUNS, CPUS, DAYS, TODAY,
# RECORDS_LOG, DISTINCT, TEN_GB, TEN).
#
# Every figure is a ratio to a baseline timed in the same state right beside it, measured
# twice: warm (each file evicted from the page cache and read back once before its runs,
# then one untimed round, so the file is cached and the process's memory has been handed
# out before) and cold (the file evicted before every run of either side, and a pause of
# COLD_PAUSE seconds, so each run reads the file from the disk and meets memory the
# kernel may have handed back to the host since the run before).

SPEED_CORES=0-7
SPEED_HALF=0-3
declare -A S SM

speedWants() { [[ ",$FIGURES," == *",$1,"* ]]; }
stateWanted() { [[ ",$STATES," == *",$1,"* ]]; }
evictFile() { dd if="$1" iflag=nocache count=0 status=none; }
residentPages() { fincore --noheadings --output PAGES "$1" 2>/dev/null | tr -d ' '; }

# What the VM does with memory the kernel frees: with free page reporting on, the kernel
# hands free blocks back to the host about two seconds after they were freed, and a process
# that is given them again waits while the host zeroes them.
balloonState() {
    local features
    for features in /sys/bus/virtio/drivers/virtio_balloon/*/features; do
        [[ -r $features ]] || continue
        # Feature bit 5 is VIRTIO_BALLOON_F_REPORTING.
        if [[ $(cut -c 6 "$features") == 1 ]]; then
            echo "a virtio balloon with free page reporting: it hands freed memory back to its host"
        else
            echo "a virtio balloon without free page reporting"
        fi
        return
    done
    echo "no virtio balloon: freed memory stays with this machine"
}

# The disk a file is on, and whether it is a virtual one, whose host may keep the file in
# its own cache and serve a cold read at the speed of memory.
diskOf() {
    local dev name
    dev=$(df --output=source "$1" 2>/dev/null | tail -n 1)
    name=$(basename "$dev")
    if [[ -e /sys/block/$name/device/driver ]] &&
        [[ $(basename "$(readlink -f "/sys/block/$name/device/driver")") == virtio_blk ]]; then
        echo "$dev, a virtio disk, which the host may serve from its own cache"
    else
        echo "$dev"
    fi
}

cat >"$TMP/cold-prepare" <<EOF
#!/bin/sh
# Evicts the files it is given from the page cache, then waits.
for f in "\$@"; do dd if="\$f" iflag=nocache count=0 status=none || exit 1; done
sleep $COLD_PAUSE
EOF
chmod +x "$TMP/cold-prepare"

# The page cache state of a figure's runs: set before its first run in that state.
resetFor() { # state, files...
    local state=$1 f
    shift
    for f in "$@"; do
        evictFile "$f"
        if [[ $state == warm ]]; then
            cat "$f" >/dev/null
        fi
    done
}

# The commands of the figures by name, each with the file a cold run of it evicts.
declare -A CMD EVICTS
runDef() { # name, file, command...
    CMD[$1]=$(printf '%q ' "${@:3}")
    EVICTS[$1]=$2
}

# S[state:name]: the median seconds of each named command in that state. They run in
# turns, RUNS rounds (after one untimed round when warm), each round in an order turned by
# one, so that a program and its baseline meet the same moments of a load that changes on
# a shared machine: timed one after the other, two builds of the same code came out 3.5
# and 6.3 x wc -l. A name timed before keeps its figure, so figures share a side.
timeRounds() { # state, names...
    local state=$1 name r i n first=0 t0 t1
    shift
    local names=()
    for name in "$@"; do
        [[ -n ${S[$state:$name]:-} ]] || names+=("$name")
    done
    n=${#names[@]}
    ((n)) || return 0
    [[ $state == warm ]] && first=-1
    : >"$TMP/rounds"
    for ((r = first; r < RUNS; r++)); do
        for ((i = 0; i < n; i++)); do
            name=${names[$(((i + (r < 0 ? 0 : r)) % n))]}
            [[ $state == cold ]] && "$TMP/cold-prepare" "${EVICTS[$name]}"
            t0=$EPOCHREALTIME
            if ! eval "${CMD[$name]}" >/dev/null 2>"$TMP/rounds.err" </dev/null; then
                echo "compare: '${CMD[$name]}' failed:" >&2
                tail -n 20 "$TMP/rounds.err" >&2
                exit 1
            fi
            t1=$EPOCHREALTIME
            ((r >= 0)) && echo "$name $t0 $t1" >>"$TMP/rounds"
        done
    done
    for name in "${names[@]}"; do
        S[$state:$name]=$(awk -v n="$name" '$1 == n { printf "%.6f\n", $3 - $2 }' "$TMP/rounds" | median)
    done
}
# shellcheck disable=SC2034
memIn() { # state, name, file, command...
    local state=$1 name=$2 file=$3
    shift 3
    [[ -n ${SM[$state:$name]:-} ]] && return
    [[ $state == cold ]] && PREPARE_CMD=("$TMP/cold-prepare" "$file")
    SM[$state:$name]=$(peakKb "$@")
    PREPARE_CMD=()
}

# The report on all the wanted binaries: "" is APP, "base" BASE.
SIDES=("")
[[ -n $BASE ]] && SIDES+=(base)
binaryOf() { if [[ $1 == base ]]; then echo "$BASE"; else echo "$APP"; fi; }

echo "Speed targets, $(date -u '+%F %T') UTC; load average $(cut -d ' ' -f 1-3 /proc/loadavg) at the start" >&2
SPEED_LOAD_START=$(cut -d ' ' -f 1-3 /proc/loadavg)
SPEED_8=1
((CPUS >= 8)) || SPEED_8=0

HIGH=$(kindsPath 1000)
needsHigh=0
for figure in report json scaling compressed set; do speedWants $figure && needsHigh=1; done
if ((needsHigh)); then
    makeLog "$HIGH" --kinds high --size-mb 1000 --days "$DAYS" --end "$TODAY"
    HIGH_FIRST=$(head -c 10 "$HIGH")
    for side in "${SIDES[@]}"; do
        checkReport "$(binaryOf "$side")" --report --from "$HIGH_FIRST" "$HIGH"
    done
    HIGH_RECORDS=$(reportRecords)
fi
# The compressed copies of earlier logs are of no further use.
for f in "$CACHE"/kinds-high-*.log.zst "$CACHE"/kinds-high-*.log.gz "$CACHE"/kinds-high-*.log.*.tmp; do
    [[ -e $f && $f != "$HIGH.zst" && $f != "$HIGH.gz" ]] && rm -f -- "$f"
done
if speedWants compressed; then
    if command -v zstd >/dev/null && [[ ! -s $HIGH.zst ]]; then
        echo "Compressing $HIGH with zstd ..." >&2
        zstd -q -T0 -c "$HIGH" >"$HIGH.zst.tmp" && mv -- "$HIGH.zst.tmp" "$HIGH.zst"
    fi
    if command -v gzip >/dev/null && [[ ! -s $HIGH.gz ]]; then
        echo "Compressing $HIGH with gzip (once; it takes a while) ..." >&2
        gzip -c "$HIGH" >"$HIGH.gz.tmp" && mv -- "$HIGH.gz.tmp" "$HIGH.gz"
    fi
fi
# The many-kinds log as logrotate leaves it in ten files: the oldest lines in the highest
# number, the three oldest gzip; made once beside the log, and gone with it.
SET_FILES=()
if speedWants set; then
    SET_DIR=$CACHE/set-$(basename "$HIGH" .log)
    for d in "$CACHE"/set-*; do
        [[ -d $d && $d != "$SET_DIR" ]] && rm -rf -- "$d"
    done
    if [[ ! -s $SET_DIR/app.log ]]; then
        echo "Splitting $HIGH into a rotated set of ten files ..." >&2
        rm -rf -- "$SET_DIR" "$SET_DIR.tmp"
        mkdir -p "$SET_DIR.tmp"
        split -n l/10 -d -a 1 "$HIGH" "$SET_DIR.tmp/part."
        for k in 0 1 2 3 4 5 6 7 8 9; do
            number=$((9 - k))
            name=app.log
            ((number)) && name=app.log.$number
            mv -- "$SET_DIR.tmp/part.$k" "$SET_DIR.tmp/$name"
            ((number >= 7)) && gzip -6 "$SET_DIR.tmp/$name"
        done
        mv -- "$SET_DIR.tmp" "$SET_DIR"
    fi
    SET_FILES=("$SET_DIR/app.log")
    for number in 1 2 3 4 5 6; do SET_FILES+=("$SET_DIR/app.log.$number"); done
    for number in 7 8 9; do SET_FILES+=("$SET_DIR/app.log.$number.gz"); done
    for side in "${SIDES[@]}"; do
        checkReport "$(binaryOf "$side")" --report -q --from "$HIGH_FIRST" "${SET_FILES[@]}"
    done
fi
if speedWants distinct; then
    makeLog "$RECORDS_LOG" --records "$DISTINCT" --end 2025-03-14
    for side in "${SIDES[@]}"; do
        checkReport "$(binaryOf "$side")" --report --from 2025-03-14 "$RECORDS_LOG"
    done
fi

# Cold needs a page cache that lets go of a file: not so on tmpfs, for one.
COLD_NOTE=''
if stateWanted cold; then
    probe=$HIGH
    [[ -e $probe ]] || probe=$RECORDS_LOG
    if [[ -e $probe ]] && command -v fincore >/dev/null; then
        evictFile "$probe"
        left=$(residentPages "$probe")
        if [[ -n $left ]] && ((left * 4096 > $(stat -c %s "$probe") / 10)); then
            COLD_NOTE="the page cache kept $left pages of $probe after the eviction: cold could not be made here"
        fi
    fi
fi

# ---------- the runs ----------

for state in warm cold; do
    stateWanted "$state" || continue
    [[ $state == cold && -n $COLD_NOTE ]] && continue
    echo "Timing the speed figures, $state ..." >&2
    if speedWants report || speedWants json || speedWants scaling || speedWants compressed; then
        resetFor "$state" "$HIGH"
        group=(wc8)
        runDef wc8 "$HIGH" taskset -c "$SPEED_CORES" wc -l "$HIGH"
        for side in "${SIDES[@]}"; do
            bin=$(binaryOf "$side")
            runDef "${side}rep8" "$HIGH" taskset -c "$SPEED_CORES" "$bin" --report --from "$HIGH_FIRST" "$HIGH"
            group+=("${side}rep8")
            if speedWants json; then
                runDef "${side}json8" "$HIGH" taskset -c "$SPEED_CORES" "$bin" --report --json \
                    --from "$HIGH_FIRST" "$HIGH"
                group+=("${side}json8")
            fi
            if speedWants scaling; then
                runDef "${side}rep4" "$HIGH" taskset -c "$SPEED_HALF" "$bin" --report --from "$HIGH_FIRST" "$HIGH"
                group+=("${side}rep4")
            fi
        done
        timeRounds "$state" "${group[@]}"
    fi
    if speedWants report; then
        group=(wc1)
        runDef wc1 "$HIGH" taskset -c 0 wc -l "$HIGH"
        for side in "${SIDES[@]}"; do
            runDef "${side}rep1" "$HIGH" taskset -c 0 "$(binaryOf "$side")" --report --from "$HIGH_FIRST" "$HIGH"
            group+=("${side}rep1")
        done
        timeRounds "$state" "${group[@]}"
    fi
    if speedWants distinct; then
        resetFor "$state" "$RECORDS_LOG"
        group=(dwc8)
        runDef dwc8 "$RECORDS_LOG" taskset -c "$SPEED_CORES" wc -l "$RECORDS_LOG"
        for side in "${SIDES[@]}"; do
            runDef "${side}drep8" "$RECORDS_LOG" taskset -c "$SPEED_CORES" "$(binaryOf "$side")" --report \
                --from 2025-03-14 "$RECORDS_LOG"
            group+=("${side}drep8")
        done
        timeRounds "$state" "${group[@]}"
        for side in "${SIDES[@]}"; do
            memIn "$state" "${side}drep8" "$RECORDS_LOG" taskset -c "$SPEED_CORES" "$(binaryOf "$side")" \
                --report --from 2025-03-14 "$RECORDS_LOG"
        done
    fi
    if speedWants compressed; then
        for kind in zst gz; do
            [[ -s $HIGH.$kind ]] || continue
            tool=(zstd -dc)
            [[ $kind == gz ]] && tool=(gzip -dc)
            resetFor "$state" "$HIGH.$kind" "$HIGH"
            group=("${kind}tool")
            runDef "${kind}tool" "$HIGH.$kind" taskset -c "$SPEED_CORES" "${tool[@]}" "$HIGH.$kind"
            for side in "${SIDES[@]}"; do
                bin=$(binaryOf "$side")
                checkReport "$bin" --report --from "$HIGH_FIRST" "$HIGH.$kind"
                # The plain load again, in the same rounds as the compressed one.
                runDef "${side}${kind}plain" "$HIGH" taskset -c "$SPEED_CORES" "$bin" --report \
                    --from "$HIGH_FIRST" "$HIGH"
                runDef "${side}${kind}load" "$HIGH.$kind" taskset -c "$SPEED_CORES" "$bin" --report \
                    --from "$HIGH_FIRST" "$HIGH.$kind"
                group+=("${side}${kind}plain" "${side}${kind}load")
            done
            timeRounds "$state" "${group[@]}"
        done
    fi
    if speedWants set && [[ $state == warm ]]; then
        resetFor "$state" "$HIGH" "${SET_FILES[@]}"
        group=()
        for side in "${SIDES[@]}"; do
            bin=$(binaryOf "$side")
            runDef "${side}setone" "$HIGH" "$bin" --report -q --from "$HIGH_FIRST" "$HIGH"
            runDef "${side}setall" "${SET_FILES[0]}" "$bin" --report -q --from "$HIGH_FIRST" "${SET_FILES[@]}"
            group+=("${side}setone" "${side}setall")
        done
        timeRounds "$state" "${group[@]}"
        for side in "${SIDES[@]}"; do
            bin=$(binaryOf "$side")
            memIn "$state" "${side}setone" "$HIGH" "$bin" --report -q --from "$HIGH_FIRST" "$HIGH"
            memIn "$state" "${side}setall" "${SET_FILES[0]}" "$bin" --report -q --from "$HIGH_FIRST" \
                "${SET_FILES[@]}"
        done
    fi
done

# The 10 GB log under a 12 GB address-space limit, run once with the page cache as found:
# a verdict from the exit status, the message, and the time and memory until it ended.
TEN_CELL='' TEN_DETAIL='' TEN_LOG=${TEN_GB_LOG:-}
[[ -z $TEN_LOG ]] && ((TEN_GB)) && [[ -n ${TEN:-} && -s ${TEN:-} ]] && TEN_LOG=$TEN
TEN_LIMIT_KB=${TEN_GB_LIMIT_KB:-$((12 * 1024 * 1024))}
if speedWants tengb; then
    avail=$(awk '/MemAvailable/ { print $2 }' /proc/meminfo)
    if [[ -z $TEN_LOG ]]; then
        TEN_DETAIL="no 10 GB log: give one with TEN_GB_LOG=FILE, or TEN_GB=1 to generate one"
    elif [[ ! -r $TEN_LOG ]]; then
        TEN_DETAIL="cannot read $TEN_LOG"
    elif ((avail < TEN_LIMIT_KB + 2 * 1024 * 1024)); then
        TEN_DETAIL="left out: $((avail / 1024 / 1024)) GB of memory available, $(((TEN_LIMIT_KB / 1024 + 2048) / 1024)) GB wanted (the limit and 2 GB)"
    else
        echo "Loading $TEN_LOG under ulimit -v $TEN_LIMIT_KB ..." >&2
        TEN_BYTES=$(stat -c %s "$TEN_LOG")
        tenFirst=$(head -c 10 "$TEN_LOG")
        rc=0
        (
            ulimit -v "$TEN_LIMIT_KB"
            exec /usr/bin/time -f '%e %M' -o "$TMP/ten.time" taskset -c "$SPEED_CORES" "$APP" --report \
                --from "$tenFirst" "$TEN_LOG"
        ) >/dev/null 2>"$TMP/ten.err" || rc=$?
        tenSeconds='' tenKb=0
        [[ -s $TMP/ten.time ]] && read -r tenSeconds tenKb < <(tail -n 1 "$TMP/ten.time")
        tenMb=$(calc "${tenKb:-0} / 1024" 0)
        tenRecords=$(sed -n 's/^Load logs result, lines: [0-9]*, logs: \([0-9]*\),.*/\1/p' "$TMP/ten.err" | tail -n 1)
        reason=$(grep -v '^ *$' "$TMP/ten.err" | tail -n 1)
        if ((rc == 0)) && [[ -n $tenRecords ]]; then
            TEN_CELL="loads meets"
            TEN_DETAIL="loaded $(calc "$TEN_BYTES / 1e9" 1) GB, $tenRecords records, in $tenSeconds s, peak $tenMb MB"
        elif ((rc > 0 && rc < 128)) && [[ -n $reason ]] && ((tenKb * 1024 < TEN_BYTES / 8)); then
            TEN_CELL="refused meets"
            TEN_DETAIL="$(calc "$TEN_BYTES / 1e9" 1) GB refused before reading, exit $rc after $tenSeconds s and $tenMb MB: $reason"
        elif ((rc >= 128)); then
            TEN_CELL="killed misses"
            TEN_DETAIL="ended by signal $((rc - 128)) after $tenSeconds s and $tenMb MB: $reason"
        else
            TEN_CELL="fails misses"
            TEN_DETAIL="failed after reading, exit $rc after $tenSeconds s and $tenMb MB: ${reason:-no message}"
        fi
    fi
fi

# The follow update on 1,000,000 records, from bench_follow: the log is in memory, so it
# has no cold form.
FOLLOW_MAIN='' FOLLOW_TOTAL='' FOLLOW_NOTE='' FIRST_MAIN='' FIRST_TOTAL='' FIRST_NOTE=''
if speedWants follow; then
    if [[ -x $FOLLOW ]]; then
        echo "Timing the follow update (bench_follow) ..." >&2
        if QUORVANE_BENCH_CACHE="$CACHE" "$FOLLOW" --benchmark_filter='^BM_FollowUpdate_1M(_First)?/' \
            --benchmark_format=json >"$TMP/follow.json" 2>"$TMP/follow.err" &&
            ! grep -q '"error_occurred": true' "$TMP/follow.json"; then
            FOLLOW_MAIN=$(viewsFigure BM_FollowUpdate_1M main_ms "$TMP/follow.json")
            FOLLOW_TOTAL=$(viewsFigure BM_FollowUpdate_1M total_ms "$TMP/follow.json")
            FOLLOW_NOTE="median of 10 updates; the main thread's slowest $(viewsFigure BM_FollowUpdate_1M main_max_ms "$TMP/follow.json") ms"
            FIRST_MAIN=$(viewsFigure BM_FollowUpdate_1M_First main_ms "$TMP/follow.json")
            FIRST_TOTAL=$(viewsFigure BM_FollowUpdate_1M_First total_ms "$TMP/follow.json")
            FIRST_NOTE="median of 10 loads, each line written as the list is painted; slowest $(viewsFigure BM_FollowUpdate_1M_First total_max_ms "$TMP/follow.json") ms in all, $(viewsFigure BM_FollowUpdate_1M_First main_max_ms "$TMP/follow.json") ms of the main thread"
        else
            echo "compare: $FOLLOW failed:" >&2
            tail -n 20 "$TMP/follow.err" >&2
            grep '"error_message"' "$TMP/follow.json" >&2 || true
            exit 1
        fi
    else
        FOLLOW_NOTE="no $FOLLOW: build a GUI build of target bench_follow"
    fi
fi

# ---------- the table ----------

# "value unit meets" or "... misses", by a bound that is an upper one unless $4 is ">=".
judge() { # value, unit, bound[, >=]
    [[ -n $1 ]] || {
        echo -
        return
    }
    local test="$1 <= $3"
    [[ ${4:-} == ">=" ]] && test="$1 >= $3"
    if awk "BEGIN { exit !($test) }"; then echo "$1$2 meets"; else echo "$1$2 misses"; fi
}
ratioIn() { # state, numerator, denominator
    local a=${S[$1:$2]:-} b=${S[$1:$3]:-}
    [[ -n $a && -n $b ]] && calc "$a / $b"
}
# Compressed load / max(decompressor alone, plain load).
compressedIn() { # state, side, kind
    local load=${S[$1:$2$3load]:-} alone=${S[$1:$3tool]:-} plain=${S[$1:$2$3plain]:-}
    [[ -n $load && -n $alone && -n $plain ]] && calc "$load / ($alone > $plain ? $alone : $plain)"
}
memRatioIn() { # state, name, bytes
    local kb=${SM[$1:$2]:-}
    [[ -n $kb ]] && calc "$kb * 1024 / $3"
}
secondsIn() { # state, names...: their medians in seconds, " / " between
    local state=$1 out='' name
    shift
    for name in "$@"; do
        [[ -n ${S[$state:$name]:-} ]] || return 0
        out+="${out:+ / }$(calc "${S[$state:$name]}" 3)"
    done
    echo "$out"
}
speedRow() { printf '%-48s %-23s %-23s %s\n' "$@"; }
# One row per side: the figure's cell in each state, computed by "$2 state side args...".
figureRow() { # label, cell function, target, args...
    local label=$1 fn=$2 goal=$3 side
    shift 3
    for side in "${SIDES[@]}"; do
        local name=$label
        [[ $side == base ]] && name="  the same, $BASE"
        speedRow "$name" "$("$fn" warm "$side" "$@")" "$("$fn" cold "$side" "$@")" "$goal"
    done
}
detailRow() { # label, warm text, cold text
    speedRow "  $1" "${2:--}" "${3:--}" ""
}
eightCores() { # state, side, numerator, denominator, bound
    ((SPEED_8)) || {
        echo "n/a ($CPUS CPUs)"
        return
    }
    judge "$(ratioIn "$1" "$2$3" "$4")" " x" "$5"
}
oneCore() { judge "$(ratioIn "$1" "$2rep1" wc1)" " x" 6; }
scaling() {
    if ((SPEED_8)); then
        judge "$(ratioIn "$1" "$2rep4" "$2rep8")" " x" 1.6 ">="
    else
        echo "n/a ($CPUS CPUs)"
    fi
}
distinctMem() { judge "$(memRatioIn "$1" "$2drep8" "$(stat -c %s "$RECORDS_LOG")")" " x" 3; }
compressed() { judge "$(compressedIn "$1" "$2" "$3")" " x" 1.15; }
# The set is timed warm only: a cold run would evict ten files.
setTime() {
    [[ $1 == warm ]] || {
        echo "(warm only)"
        return
    }
    judge "$(ratioIn "$1" "$2setall" "$2setone")" " x" 1.15
}
setMemory() {
    local all=${SM[$1:$2setall]:-} one=${SM[$1:$2setone]:-}
    if [[ $1 != warm || -z $all || -z $one ]]; then
        echo -
        return
    fi
    judge "$(calc "$all / $one" 3)" " x" 1.05
}

echo
echo "Speed targets ($CPUS CPUs; \"8 cores\" is taskset -c $SPEED_CORES, \"4 cores\" -c $SPEED_HALF, \"one core\" -c 0, wc -l under the same; medians of $RUNS rounds)"
echo "load average $SPEED_LOAD_START at the start, $(cut -d ' ' -f 1-3 /proc/loadavg) at the end"
if [[ -n ${HIGH_RECORDS:-} ]]; then
    echo "many-kinds log: $HIGH, $(calc "$(stat -c %s "$HIGH") / 1e6" 0) MB, $(grouped "$HIGH_RECORDS") records"
fi
if speedWants distinct; then
    echo "distinct log: $RECORDS_LOG, $(calc "$(stat -c %s "$RECORDS_LOG") / 1e6" 0) MB, $(grouped "$DISTINCT") records"
fi
speedRow "figure" "warm" "cold" "target"
speedRow "------" "----" "----" "------"
if speedWants report; then
    figureRow "whole-file report, 8 cores / wc -l" eightCores "<= 3 x" rep8 wc8 3
    detailRow "seconds: report / wc -l" "$(secondsIn warm rep8 wc8)" "$(secondsIn cold rep8 wc8)"
    figureRow "whole-file report, one core / wc -l" oneCore "<= 6 x"
    detailRow "seconds: report / wc -l" "$(secondsIn warm rep1 wc1)" "$(secondsIn cold rep1 wc1)"
fi
if speedWants json; then
    figureRow "whole-file --json, 8 cores / wc -l" eightCores "<= 4 x" json8 wc8 4
    detailRow "seconds: --json / wc -l" "$(secondsIn warm json8 wc8)" "$(secondsIn cold json8 wc8)"
fi
if speedWants distinct; then
    figureRow "$(grouped "$DISTINCT") distinct records, 8 cores / wc -l" eightCores "<= 8 x" drep8 dwc8 8
    detailRow "seconds: report / wc -l" "$(secondsIn warm drep8 dwc8)" "$(secondsIn cold drep8 dwc8)"
    figureRow "  peak memory / file size" distinctMem "<= 3 x"
fi
if speedWants scaling; then
    figureRow "speed-up from 4 to 8 cores (whole-file report)" scaling ">= 1.6 x"
    detailRow "seconds: 4 cores / 8 cores" "$(secondsIn warm rep4 rep8)" "$(secondsIn cold rep4 rep8)"
fi
if speedWants compressed; then
    for kind in zst gz; do
        toolName="zstd -dc"
        [[ $kind == gz ]] && toolName="gzip -dc"
        if [[ ! -s $HIGH.$kind ]]; then
            speedRow ".$kind load / max($toolName, plain load)" - - "<= 1.15 x (no ${toolName% *})"
            continue
        fi
        figureRow ".$kind load / max($toolName, plain load)" compressed "<= 1.15 x" "$kind"
        detailRow "seconds: load / $toolName / plain" "$(secondsIn warm "${kind}load" "${kind}tool" "${kind}plain")" \
            "$(secondsIn cold "${kind}load" "${kind}tool" "${kind}plain")"
    done
fi
if speedWants set; then
    figureRow "rotated set of 10 files (3 gzip) / one file" setTime "<= 1.15 x"
    detailRow "seconds: set / one file" "$(secondsIn warm setall setone)" ""
    figureRow "  peak memory, set / one file" setMemory "<= 1.05 x"
fi
if speedWants tengb; then
    speedRow "10 GB log under ulimit -v $(calc "$TEN_LIMIT_KB / 1048576" 1) GB" "${TEN_CELL:--}" "(once, cache as found)" \
        "loads, or is refused before reading with the reason"
    speedRow "  $TEN_DETAIL" "" "" ""
fi
if speedWants follow; then
    speedRow "follow update, 1,000,000 records: main thread" "$(judge "$FOLLOW_MAIN" " ms" 50)" \
        "(in memory: no cold)" "<= 50 ms"
    speedRow "follow update, 1,000,000 records: total" "$(judge "$FOLLOW_TOTAL" " ms" 200)" \
        "(in memory: no cold)" "<= 200 ms"
    [[ -n $FOLLOW_NOTE ]] && speedRow "  $FOLLOW_NOTE" "" "" ""
    speedRow "first follow update after a load: main thread" "$(judge "$FIRST_MAIN" " ms" 50)" \
        "(in memory: no cold)" "<= 50 ms"
    speedRow "first follow update after a load: total" "$(judge "$FIRST_TOTAL" " ms" 200)" \
        "(in memory: no cold)" "<= 200 ms"
    [[ -n $FIRST_NOTE ]] && speedRow "  $FIRST_NOTE" "" "" ""
fi
echo
stateFigures=0
for figure in report json distinct scaling compressed set; do speedWants $figure && stateFigures=1; done
if ((stateFigures)); then
echo "warm: each file evicted from the page cache and read back once before its runs, then one"
echo "  untimed round, so the file is cached and the memory has been handed to a process before."
if [[ -n $COLD_NOTE ]]; then
    echo "cold: not measured: $COLD_NOTE."
elif stateWanted cold; then
    echo "cold: before every run of either side the file is evicted from the page cache"
    echo "  (posix_fadvise DONTNEED, through dd iflag=nocache count=0; checked with fincore), and"
    echo "  the run waits $COLD_PAUSE s (COLD_PAUSE), so it reads the file from the disk:"
    echo "  $(diskOf "$CACHE")."
    echo "  This machine has $(balloonState)."
    echo "  The pause lets the kernel report the memory the run before freed, but whether the host"
    echo "  has taken it back cannot be seen from inside: a one-core run that is given such memory"
    echo "  pays 2-3 s for zeroing it, and the cold column may or may not include that cost."
fi
fi
echo "meets / misses: the measured figure against the target on the right."
echo
