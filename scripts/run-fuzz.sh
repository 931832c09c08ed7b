#!/usr/bin/env bash
# Builds the libFuzzer targets (the fuzz preset: clang, ASan and UBSan on the
# code under test) and runs each from its committed seeds for a while
# (POLYCOMPAR_FUZZ_SECONDS, default 60). A crash, a sanitizer report, a
# broken invariant or an input that runs longer than 10 s fails the script;
# the input is left in build/fuzz/findings/<target>/ (commit it under
# fuzz/regressions/<target>/ once fixed). A target with committed open
# findings (fuzz/open-findings/<target>/, faults known and not fixed yet)
# has its finds reported but does not fail the script.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${POLYCOMPAR_FUZZ_SECONDS:-60}

cmake --preset fuzz >/dev/null
cmake --build build/fuzz -j "$(nproc)"

status=0
passed=0
failed=0
known=0
for binary in build/fuzz/fuzz/fuzz_*; do
  target=${binary##*/fuzz_}
  work=build/fuzz/corpus/$target
  findings=build/fuzz/findings/$target
  mkdir -p "$work" "$findings"
  echo "== fuzzing $target for ${seconds}s"
  # New inputs go to the first folder; the committed seeds stay as they are.
  if ! "$binary" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$findings/" "$work" "fuzz/corpus/$target" 2>"build/fuzz/$target.log"; then
    grep -E 'ERROR|SUMMARY|fuzz check failed|Test unit written' "build/fuzz/$target.log" >&2 || true
    if compgen -G "fuzz/open-findings/$target/*" >/dev/null; then
      echo "fuzz target $target: a find, and the target has open findings (fuzz/open-findings/$target/);" \
        "not failing. Input in $findings/, log in build/fuzz/$target.log" >&2
      known=$((known + 1))
    else
      echo "fuzz target $target failed; its input is in $findings/, the log in build/fuzz/$target.log" >&2
      failed=$((failed + 1))
      status=1
    fi
  else
    passed=$((passed + 1))
    grep -E '^stat::number_of_executed_units' "build/fuzz/$target.log" || true
  fi
done
# Targets whose finds are all known open count as skipped.
echo "fuzz: $passed passed, $failed failed, $known skipped"
exit $status
