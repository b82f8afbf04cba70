#!/usr/bin/env bash
# Runs the real zun-model binary on a few golden documents: stdout, stderr and exit
# code must match the contract that other tools rely on.
set -u
bin="$1"
fixtures="$2"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
failures=0

# check NAME WANT_CODE WANT_STDOUT_FILE WANT_STDERR_FILE -- ARGS... [< input]
check() {
  local name="$1" code="$2" want_out="$3" want_err="$4"
  shift 5
  "$bin" "$@" >"$tmp/out" 2>"$tmp/err" <"${STDIN:-/dev/null}"
  local got=$?
  if [[ $got -ne $code ]]; then
    echo "FAIL $name: exit $got, want $code"; failures=$((failures + 1)); return
  fi
  if ! cmp -s "$tmp/out" "$want_out"; then
    echo "FAIL $name: stdout"; diff "$want_out" "$tmp/out" | head -5; failures=$((failures + 1))
  fi
  if ! cmp -s "$tmp/err" "$want_err"; then
    echo "FAIL $name: stderr"; diff "$want_err" "$tmp/err" | head -5; failures=$((failures + 1))
  fi
}

empty=/dev/null
f="$fixtures"
check user_file 0 "$f/User/minimal.out" $empty -- decode User "$f/User/minimal.json"
check user_debug 0 "$f/User/minimal.debug" $empty -- decode --debug User "$f/User/minimal.json"
check user_debug_last 0 "$f/User/minimal.debug" $empty -- decode User "$f/User/minimal.json" --debug
check channel_debug 0 "$f/Channel/full.debug" $empty -- decode Channel "$f/Channel/full.json" --debug
check voice_join 0 "$f/VoiceJoinResponse/full.out" $empty -- decode VoiceJoinResponse "$f/VoiceJoinResponse/full.json"
check voice_join_debug 0 "$f/VoiceJoinResponse/full.debug" $empty -- decode --debug VoiceJoinResponse "$f/VoiceJoinResponse/full.json"
STDIN="$f/GuildSnapshot/full.json" check snapshot_stdin 0 "$f/GuildSnapshot/full.out" $empty -- decode GuildSnapshot
check user_error 1 $empty "$f/User/missing_username.err" -- decode User "$f/User/missing_username.json"
check user_error_debug 1 $empty "$f/User/missing_username.err" -- decode --debug User "$f/User/missing_username.json"
STDIN="$f/VoiceJoinResponse/urls_single_string.json" check urls_stdin 1 $empty "$f/VoiceJoinResponse/urls_single_string.err" -- decode VoiceJoinResponse

# Wrong use: exit 2, nothing on stdout.
for args in "" "encode User" "decode" "decode NoSuchRecord" "decode User a b"; do
  # shellcheck disable=SC2086
  "$bin" $args >"$tmp/out" 2>"$tmp/err" </dev/null
  got=$?
  if [[ $got -ne 2 || -s "$tmp/out" || ! -s "$tmp/err" ]]; then
    echo "FAIL usage '$args': exit $got"; failures=$((failures + 1))
  fi
done
"$bin" decode User "$tmp/missing.json" >"$tmp/out" 2>"$tmp/err"
if [[ $? -ne 2 || -s "$tmp/out" ]]; then
  echo "FAIL unreadable file"; failures=$((failures + 1))
fi

# No secret ever reaches either stream.
for doc in "$f"/VoiceJoinResponse/*.json; do
  "$bin" decode VoiceJoinResponse "$doc" >"$tmp/out" 2>"$tmp/err"
  "$bin" decode --debug VoiceJoinResponse "$doc" >>"$tmp/out" 2>>"$tmp/err"
  if grep -q SECRET "$tmp/out" "$tmp/err"; then
    echo "FAIL secret shown for $doc"; failures=$((failures + 1))
  fi
done

if [[ $failures -ne 0 ]]; then
  echo "$failures failure(s)"
  exit 1
fi
echo "all zun-model checks passed"
