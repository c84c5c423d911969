#!/usr/bin/env bash
# Prints each goal of bench/goals.txt next to the figure a benchmark run measured, for the
# programs whose results are given: <program>.json files, as a program writes them with
# --benchmark_out=<program>.json. Figures of short runs on a shared
# machine are noisy, so nothing fails here: a goal missed is printed as MISSED.
#
# Usage: bench-goals.sh <program>.json...
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
results=()
for file in "$@"; do
  [ -f "$file" ] && results+=("$file")
done
if [ ${#results[@]} -eq 0 ]; then
  echo "No benchmark figures to compare with the goals."
  exit 0
fi

awk '
  function seconds(unit) {
    return unit == "ns" ? 1e-9 : unit == "us" ? 1e-6 : unit == "ms" ? 1e-3 : unit == "s" ? 1 : 0
  }
  # The figure of a benchmark (name, or a longer name going on with "/"), in the goal unit.
  function figure(program, name, measure, unit,    key, wanted) {
    for (key in row) {
      split(key, wanted, SUBSEP)
      if (wanted[1] != program) continue
      if (wanted[2] != name && index(wanted[2], name "/") != 1) continue
      if (error[key] != "") { why = error[key]; return "" }
      if (measure == "real_time" || measure == "cpu_time") {
        if (seconds(unit) == 0 || seconds(timeUnit[key]) == 0) { why = "no time in " unit; return "" }
        return value[key, measure] * seconds(timeUnit[key]) / seconds(unit)
      }
      if ((key, measure) in value) return value[key, measure]
      why = "no " measure " counter"; return ""
    }
    why = "not run"
    return ""
  }
  function shown(x) { return x >= 100 ? sprintf("%.0f", x) : x >= 10 ? sprintf("%.1f", x) : sprintf("%.2f", x) }

  # A result file, as Google Benchmark writes its JSON: one "key": value a line.
  FNR == 1 {
    program = FILENAME; sub(/.*\//, "", program); sub(/\.json$/, "", program)
    inResults = 0
  }
  FILENAME ~ /\.json$/ {
    sub(/\r$/, "")  # the Windows programs end their lines with CR LF
    if ($0 ~ /^  "benchmarks": \[/) inResults = 1
    if (!inResults || $0 !~ /^ *"[^"]*": /) next
    field = $0; sub(/^ *"/, "", field); sub(/": .*$/, "", field)
    text = $0; sub(/^ *"[^"]*": /, "", text); sub(/,$/, "", text)
    if (text ~ /^"/) { sub(/^"/, "", text); sub(/"$/, "", text) }
    if (field == "name") { key = program SUBSEP text; row[key] = 1; ran[program] = 1 }
    else if (field == "time_unit") timeUnit[key] = text
    else if (field == "error_message") error[key] = text
    else if (field == "error_occurred" && text == "true" && error[key] == "") error[key] = "error"
    else if (text ~ /^-?[0-9.]+([eE][-+]?[0-9]+)?$/) value[key, field] = text + 0
    next
  }
  # bench/goals.txt, read last.
  /^#/ || NF < 6 { next }
  !($1 in ran) { next }
  {
    program = $1; name = $2; measure = $3; comparison = $4; goal = $5; unit = $6
    what = ""; for (i = 7; i <= NF; i++) what = what (i > 7 ? " " : "") $i
    if (program != lastProgram) {
      printf "%s%s: goals beside the figures of this run\n", lastProgram == "" ? "" : "\n", program
      lastProgram = program
    }
    limit = goal
    if (index(goal, "*") > 0) {
      split(goal, parts, "*")
      reference = figure(program, parts[2], measure, unit)
      limit = reference == "" ? "" : parts[1] * reference
    }
    measured = figure(program, name, measure, unit)
    if (measured == "" || limit == "") verdict = "no figure (" why ")"
    else if (comparison == "<=") verdict = measured <= limit ? "met" : "MISSED"
    else if (comparison == "<") verdict = measured < limit ? "met" : "MISSED"
    else if (comparison == ">=") verdict = measured >= limit ? "met" : "MISSED"
    else if (comparison == ">") verdict = measured > limit ? "met" : "MISSED"
    else verdict = "unknown comparison " comparison
    goalText = comparison " " (index(goal, "*") > 0 && limit != "" ? shown(limit) : goal) " " unit
    printf "  %-40s %-16s %12s   goal %-13s %s%s\n", name, measure, measured == "" ? "-" : shown(measured) " " unit,
           goalText, verdict, what == "" ? "" : "  (" what ")"
  }
' "${results[@]}" "$root/bench/goals.txt"
