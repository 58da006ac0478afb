# Sourced by the compile-only tiers (dialect-tier, msvc-tier,
# octave-windows-tier): the sources of plugins.txt, and a runner of compile
# cases (one source by one compiler or configuration each), eight at a time.
# The tier ends with "TIER: N passed, N failed" and fails on any failure.

cases_dir=$(mktemp -d)
trap 'rm -rf "$cases_dir"' EXIT
case_count=0
cases_skipped=0

# Every source a plug-in is built from, each once, gateway/*.cpp first; with
# "posix" also gateway/posix/*.cpp, which the file plug-ins take where there
# is no Windows.
plugin_sources() {
    local with=${1:-} name kind sources s
    {
        for s in gateway/*.cpp; do echo "$s"; done
        while read -r name kind sources; do
            case $name in '' | '#'*) continue ;; esac
            for s in $sources; do echo "$s"; done
            if [ "$with" = posix ] && [ "$kind" = file ]; then
                for s in gateway/posix/*.cpp; do echo "$s"; done
            fi
        done <plugins.txt
    } | awk '!seen[$0]++'
}

# run_case LABEL COMMAND...: one compile, in the background; its output is
# kept for the report.
run_case() {
    local label=$1 out
    shift
    case_count=$((case_count + 1))
    out=$cases_dir/$(printf '%04d' "$case_count")
    (
        if "$@" >"$out.log" 2>&1; then echo "pass $label" >"$out.res"; else echo "fail $label" >"$out.res"; fi
    ) &
    while [ "$(jobs -rp | wc -l)" -ge 8 ]; do wait -n; done
}

# finish_cases TIER: waits for the cases, shows each failure with the start
# of its compiler output, and prints the tier's line.
finish_cases() {
    local tier=$1 passed=0 failed=0 res verdict label
    wait
    for res in "$cases_dir"/*.res; do
        [ -e "$res" ] || continue
        read -r verdict label <"$res"
        if [ "$verdict" = pass ]; then
            passed=$((passed + 1))
        else
            failed=$((failed + 1))
            echo "$tier: FAIL $label"
            head -12 "${res%.res}.log" | sed 's/^/    /'
        fi
    done
    if [ "$passed" -eq 0 ] && [ "$failed" -eq 0 ]; then
        echo "$tier: no case ran"
        failed=1
    fi
    if [ "$cases_skipped" -gt 0 ]; then
        echo "$tier: $passed passed, $failed failed, $cases_skipped skipped"
    else
        echo "$tier: $passed passed, $failed failed"
    fi
    [ "$failed" -eq 0 ]
}

# skip_case TIER LABEL REASON: a case that cannot run here, with its reason.
skip_case() {
    cases_skipped=$((cases_skipped + 1))
    echo "$1: SKIP $2: $3"
}

# skip_tier TIER REASON: the tool a tier needs is missing.
skip_tier() {
    echo "$1: SKIP: $2"
    echo "$1: 0 passed, 0 failed, 1 skipped"
    exit 0
}
