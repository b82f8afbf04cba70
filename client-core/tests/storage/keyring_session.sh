#!/bin/sh
# Runs a test binary inside a session bus of its own, with an unlocked keyring and a
# throw-away HOME and XDG folders, so that no test ever reaches the user's own keyring,
# settings or bus. Listing the tests needs none of it.
set -u
case " $* " in
  *" --gtest_list_tests"*) exec "$@" ;;
esac
scratch=$(mktemp -d "${TMPDIR:-/tmp}/zun-keyring-XXXXXX") || exit 1
trap 'rm -rf "$scratch"' EXIT
trap 'exit 130' INT TERM
export HOME="$scratch/home"
export XDG_CONFIG_HOME="$HOME/.config" XDG_DATA_HOME="$HOME/.local/share" XDG_CACHE_HOME="$HOME/.cache"
export XDG_RUNTIME_DIR="$scratch/run"
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
# Without a display an unlock prompt is refused at once instead of waiting for a user.
unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS
# The tests unlock the keyring again with it after locking it.
export ZUN_TEST_KEYRING_PASSWORD="zun-test-keyring"
dbus-run-session -- sh -c '
  printf %s "$ZUN_TEST_KEYRING_PASSWORD" | gnome-keyring-daemon --unlock --components=secrets >/dev/null ||
    { echo "keyring_session.sh: gnome-keyring-daemon did not start" >&2; exit 1; }
  exec "$@"' keyring-session "$@"
