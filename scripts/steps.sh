# Sourced by the scripts: `step NAME COMMAND...` runs one step and notes how long it took; the
# times are printed when the script ends, whether it succeeds or fails. VLK_JOBS sets how many
# compile jobs the builds run (default: one per core).
jobs="${VLK_JOBS:-$(nproc 2>/dev/null || echo 2)}"

_step_names=()
_step_seconds=()

step()
{
    local name="$1"
    shift
    local start=$SECONDS
    echo "==> $name"
    # In a subshell of its own with -e, so a step that is a function stops at its first failure.
    local rc
    set +e
    (
        set -e
        "$@"
    )
    rc=$?
    set -e
    _step_names+=("$name")
    _step_seconds+=($((SECONDS - start)))
    if [ $rc -ne 0 ]; then
        _step_names[-1]+=" (failed)"
        return $rc
    fi
}

_print_step_times()
{
    local rc=$?
    echo
    echo "time per step (${jobs} compile jobs on $(nproc 2>/dev/null || echo '?') cores):"
    local i
    for i in "${!_step_names[@]}"; do
        printf '  %-48s %6d s\n' "${_step_names[$i]}" "${_step_seconds[$i]}"
    done
    printf '  %-48s %6d s\n' "total" "$SECONDS"
    return $rc
}
trap _print_step_times EXIT
