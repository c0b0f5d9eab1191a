#!/usr/bin/env bash
# Exit codes and error blocks from the service's real answers: 401, 403, 402, 429, 422,
# 500, a stale continuation (409), and answers a client must not trust.
source "$(dirname "$0")/sandbox_lib.sh"

# 401: a key the service does not know.
run_with bvk_nobody fixtures list --sport football -o table
expect_code 3
expect_err_line "HTTP 401 invalid_api_key — The API key is not recognised."
expect_err "Check the key or run brevanta auth login."
grep -q '^Request ID req_' "$work/err" || fail "no request ID"

# 403: a bookmaker and sport outside the workspace's grants.
run_with bvk_test_active fixtures list --sport basketball --bookmaker 12 -o table
expect_code 3
expect_err "HTTP 403 scope_not_granted — "
expect_err "Missing coverage (1)"
expect_err "12 / basketball — not_entitled — The workspace has no grant for this bookmaker and sport."

# 402: no credits left.
run_with bvk_test_exhausted odds get --all-accessible --sport football -o table
expect_code 4
expect_err "HTTP 402 credits_exhausted — "
expect_err "Run brevanta account usage to check the current allocation."
grep -qE '^Resets at [0-9]{4}-[0-9]{2}-01T00:00:00Z$' "$work/err" || fail "no reset time"

# 429: three requests a minute, the minute starting at the key's first request, so that
# the four can't straddle two windows. A window still open from an earlier run is full.
for _ in 1 2 3 4; do
    run_with bvk_test_rate_limited_own_minute fixtures list --sport tennis --limit 1 -o table
    [[ $code == 0 ]] || break
done
expect_code 4
expect_err "HTTP 429 rate_limited — The workspace may make 3 requests a minute."
grep -qE '^Retry-After [0-9]+$' "$work/err" || fail "no Retry-After"
grep -qE '^Resets at [0-9T:-]+Z$' "$work/err" || fail "no reset time"

# 422: a page size the workspace may not ask for (the program allows up to 100).
run_with bvk_test_active odds get --all-accessible --limit 60 -o table
expect_code 2
expect_err "HTTP 422 invalid_parameters — "
expect_err "  limit — must be from 1 to 50 for this workspace"

# 500.
run_with bvk_test_fault_server_error fixtures list -o table
expect_code 5
expect_err "HTTP 500 internal_error — The service failed while answering. Try again later."

# 409: the listing changed between two pages.
run_with bvk_test_churn fixtures list --sport football --limit 5 -o table
expect_code 0
next=$(next_page "$work/out")
[[ -n $next ]] || fail "no next page"
eval "run_with bvk_test_churn $next -o table"
expect_code 5
expect_err "HTTP 409 cursor_stale — "
expect_err "Start a fresh request without the cursor if appropriate."

# The problem document in JSON format, on standard error.
run_with bvk_nobody odds get --all-accessible -o json
expect_code 3
[[ ! -s $work/out ]] || fail "a problem wrote to standard output"
jq -e '.status == 401 and .code == "invalid_api_key" and (.request_id | startswith("req_"))' "$work/err" >/dev/null ||
    fail "problem document"

# Answers the program refuses: each is a failure of its own (exit code 6) that warns
# the read may have been billed.
suffix="Delivery may be recorded by the API. Check account usage before retrying"
check_refused() {
    local key=$1 message=$2
    shift 2
    run_with "$key" "$@"
    expect_code 6
    expect_err "$message"
    expect_err "$suffix"
}
check_refused bvk_test_fault_oversized "API response was incomplete or exceeded the size limit" fixtures list
check_refused bvk_test_fault_media_type "API returned an invalid JSON response" fixtures list
check_refused bvk_test_fault_invalid_page "the API returned an invalid page" odds get --all-accessible
check_refused bvk_test_fault_dropped "API request failed or timed out" fixtures list
check_refused bvk_test_fault_slow "API request failed or timed out" fixtures list --timeout 1s
echo "ok"
