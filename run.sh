#!/usr/bin/env bash
# Builds Zun and starts it.
#   ./run.sh                 a local demo chat service and Zun against it, with a throwaway
#                            profile under .run/ (your own profile is never touched)
#   ./run.sh --server URL    Zun against that server, with your normal profile
#   --smoke                  Zun reports its window and page marker on stdout and quits;
#                            with the demo, the first demo user then signs in through the page
# Environment: ZUN_BUILD_DIR (default .run/build), ZUN_RUN_DIR (the demo's profile and
# service files, default .run), ZUN_SKIP_SETUP=1 to skip ./setup.sh.
set -euo pipefail
cd "$(dirname "$0")"
root="$PWD"

server_url=""
smoke=()
while (($#)); do
  case "$1" in
    --server) [ $# -ge 2 ] || { echo "run.sh: --server needs a URL" >&2; exit 2; }; server_url="$2"; shift 2 ;;
    --server=*) server_url="${1#--server=}"; shift ;;
    --smoke) smoke=(--smoke); shift ;;
    -h|--help) sed -n '2,8p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "run.sh: unknown option $1" >&2; exit 2 ;;
  esac
done

if [ -z "${DISPLAY:-}" ]; then
  echo "run.sh: no X display (DISPLAY is not set); Zun needs an X server, e.g. xvfb-run ./run.sh" >&2
  exit 1
fi

if [ -z "${ZUN_SKIP_SETUP:-}" ]; then ./setup.sh; fi

build="${ZUN_BUILD_DIR:-$root/.run/build}"
export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1
if [ ! -f "$build/build.ninja" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZUN_BUILD_TESTS=OFF >/dev/null
fi
# The smoke's sign-in drives the page as the end-to-end tests do (zun --automation).
if ((${#smoke[@]})) && [ -z "$server_url" ] && ! grep -q '^ZUN_TEST_HOOKS:BOOL=ON' "$build/CMakeCache.txt"; then
  cmake -S . -B "$build" -DZUN_TEST_HOOKS=ON >/dev/null
fi
cmake --build "$build" --target zun zun-chat-server
zun="$build/bin/zun"
chat_server="$build/bin/zun-chat-server"

if [ -n "$server_url" ]; then
  echo "run.sh: Zun against $server_url with your normal profile"
  exec "$zun" --server "$server_url" "${smoke[@]}"
fi

# The demo: its own service and its own profile, both under .run/.
state="${ZUN_RUN_DIR:-$root/.run}"
mkdir -p "$state/config" "$state/data" "$state/cache" "$state/state" "$state/runtime"
chmod 700 "$state/runtime"
scenario="$root/tests/fixtures/chat-server/scenarios/demo.json"
service_out="$state/chat-server.out"
: > "$service_out"
"$chat_server" --port 0 --scenario "$scenario" > "$service_out" 2> "$state/chat-server.log" &
service_pid=$!

stop_service() {
  if [ -n "${service_pid:-}" ]; then
    kill "$service_pid" 2>/dev/null || true
    wait "$service_pid" 2>/dev/null || true
    service_pid=""
  fi
}
trap stop_service EXIT
trap 'stop_service; exit 130' INT
trap 'stop_service; exit 143' TERM

url=""
for _ in $(seq 1 100); do
  url="$(head -n 1 "$service_out" 2>/dev/null || true)"
  [ -n "$url" ] && break
  if ! kill -0 "$service_pid" 2>/dev/null; then break; fi
  sleep 0.1
done
if [ -z "$url" ]; then
  echo "run.sh: the demo chat service did not start; see $state/chat-server.log" >&2
  exit 1
fi
echo "run.sh: demo chat service at $url (pid $service_pid)"
echo "run.sh: demo users (user name / password):"
sed -n 's/.*"username": *"\([^"]*\)".*"password": *"\([^"]*\)".*/  \1 \/ \2/p' "$scenario"

set +e
XDG_CONFIG_HOME="$state/config" XDG_DATA_HOME="$state/data" XDG_CACHE_HOME="$state/cache" \
  XDG_STATE_HOME="$state/state" XDG_RUNTIME_DIR="$state/runtime" \
  "$zun" --server "$url" "${smoke[@]}"
status=$?
if [ "$status" -eq 0 ] && ((${#smoke[@]})); then
  # The first demo user, in a keyring of its own so that nothing reaches yours.
  read -r demo_user demo_password < <(sed -n 's/.*"username": *"\([^"]*\)".*"password": *"\([^"]*\)".*/\1 \2/p' "$scenario" | head -n 1)
  "$root/client-core/tests/storage/keyring_session.sh" python3 "$root/tests/e2e/smoke_sign_in.py" \
    "$zun" "$url" "$DISPLAY" "$demo_user" "$demo_password"
  status=$?
fi
set -e
stop_service
exit "$status"
