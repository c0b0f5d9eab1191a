#!/usr/bin/env bash
# Every football fixture of one bookmaker, page by page, by running the next-page
# command each page prints until the last page prints none.
source "$(dirname "$0")/sandbox_lib.sh"

key=bvk_test_active
run_with "$key" fixtures list --sport football --bookmaker pinnacle -o json --limit 1
expect_code 0
total=$(jq -r '.meta.bookmakers[] | select(.bookmaker_id == "4") | .fixtures' "$work/out")
((total > 14)) || fail "expected more than two pages of fixtures, the sandbox reports $total"

args=(fixtures list --sport football --bookmaker pinnacle --limit 7 -o tsv)
pages=0
: >"$work/refs"
while :; do
    run_with "$key" "${args[@]}"
    expect_code 0
    pages=$((pages + 1))
    tsv_column "$work/out" "Fixture ref" >>"$work/refs"
    [[ $(tsv_column "$work/out" "Bookmaker ID" | sort -u) == 4 ]] || fail "a row of another bookmaker"
    # TSV keeps standard output to the records; the footer goes to standard error.
    expect_err "Response credit cost 1"
    ! grep -q '^Next page' "$work/out" || fail "the footer reached standard output"
    next=$(next_page "$work/err")
    [[ -n $next ]] || break
    ((pages < 10)) || fail "the pages never end"
    eval "args=($next -o tsv)"
done

((pages == (total + 6) / 7)) || fail "$total fixtures came in $pages pages of 7"
[[ $(wc -l <"$work/refs") == "$total" ]] || fail "expected $total fixtures, got $(wc -l <"$work/refs")"
[[ $(sort -u "$work/refs" | wc -l) == "$total" ]] || fail "a fixture came twice"
! grep -qv '^c1_' "$work/refs" || fail "a reference that is not a fixture reference"

# The same pages as tables end with the same next-page line, on standard output.
run_with "$key" fixtures list --sport football --bookmaker pinnacle --limit 7 -o table
expect_code 0
expect_out "Current fixtures"
expect_out "Fixture references"
[[ $(next_page "$work/out") == *"--bookmaker '4' --cursor '"* ]] || fail "no next-page line under the table"
echo "ok: $total fixtures in $pages pages"
