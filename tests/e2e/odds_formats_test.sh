#!/usr/bin/env bash
# The odds of a listed fixture as a table, as TSV and as JSON, telling the same story.
source "$(dirname "$0")/sandbox_lib.sh"

key=bvk_test_active
run_with "$key" fixtures list --sport football --bookmaker pinnacle --limit 5 -o json
expect_code 0
ref=$(jq -r '[.data[] | select(.status == "scheduled")][0].fixture_ref' "$work/out")
fixture_id=$(jq -r --arg ref "$ref" '.data[] | select(.fixture_ref == $ref) | .id' "$work/out")
[[ $ref == c1_* ]] || fail "no scheduled fixture in the first page"

run_with "$key" odds get --fixture "$ref" -o json
expect_code 0
[[ $(wc -l <"$work/out") == 1 ]] || fail "JSON output is one line"
rows=$(jq '.data | length' "$work/out")
((rows >= 8)) || fail "expected the fixture's markets, got $rows rows"
[[ $(jq -r '[.data[].fixture_ref] | unique | join(",")' "$work/out") == "$ref" ]] || fail "rows of another fixture"
[[ $(jq -r '[.data[].fixture_id] | unique | join(",")' "$work/out") == "$fixture_id" ]] || fail "rows of another fixture ID"
jq -e '.data[] | select(.line != null) | .line_unit' "$work/out" >/dev/null || fail "no market with a line"
[[ ! -s $work/err ]] || fail "JSON output wrote to standard error"

run_with "$key" odds get --fixture "$ref" -o tsv
expect_code 0
head -n 1 "$work/out" | grep -q $'^Book ID\tMarket\tSelection' || fail "TSV header"
[[ $(($(wc -l <"$work/out") - 1)) == "$rows" ]] || fail "TSV rows differ from the JSON rows"
[[ $(tsv_column "$work/out" "State" | sort -u) == active ]] || fail "a quote of a scheduled match is not active"
tsv_column "$work/out" "Price" | grep -qE '^[0-9]+\.[0-9]+ dec$' || fail "no decimal prices"
expect_err "Response credit cost 2"
expect_err "Minute requests remaining "

run_with "$key" odds get --fixture "$ref" -o table
expect_code 0
expect_out "Current odds"
expect_out "Total goals · 2.5 goals"
expect_out "First half result"
expect_out "Quote age uses the original confirmation or receipt time."
expect_out " dec "

# An exchange's contracts: prices per contract, after fees and depth.
run_with "$key" fixtures list --sport football --bookmaker 2 --limit 1 -o json
exchange=$(jq -r '.data[0].fixture_ref' "$work/out")
run_with "$key" odds get --fixture "$exchange" --limit 6 -o tsv --wide
expect_code 0
tsv_column "$work/out" "Price" | grep -q ' USD/contract$' || fail "no contract prices"
# The first six: YES bid and asked at three depths, each row naming its place in the book.
[[ $(tsv_column "$work/out" "Side" | sort -u | paste -sd,) == "ask:0,ask:1,ask:2,bid:0,bid:1,bid:2" ]] ||
    fail "bid and ask at three depths"
while IFS=$'\t' read -r market selection side id; do
    [[ $id == "$market:${selection,,}:$side" ]] || fail "selection $id is not $market, $selection, $side"
done < <(paste <(tsv_column "$work/out" "Market ID") <(tsv_column "$work/out" "Selection") \
    <(tsv_column "$work/out" "Side") <(tsv_column "$work/out" "Selection ID"))
[[ $(tsv_column "$work/out" "Min contracts" | sort -u) == 1 ]] || fail "minimum order"
tsv_column "$work/out" "After fees" | grep -q ' USD$' || fail "no prices after fees"
echo "ok: $rows rows of $ref"
