# Closing the program's window as a window manager's close button does
# (WM_DELETE_WINDOW, see tests/x11/close_window.py), then waiting for the
# program to exit. Sourced, not run: the program must be a child of the
# sourcing shell, the only one that can collect its exit status.
#
#   close_window_and_wait WINDOW PID [SECONDS]
#
# Sends the close and waits up to SECONDS (default 10) for PID to end. Says
# how it went on standard output and returns the program's exit status, or
# 124 when it was still running (left so: ending it is the caller's clean-up).

zav_close_window=$(cd "$(dirname "${BASH_SOURCE[0]}")/../x11" && pwd)/close_window.py

close_window_and_wait() {
  local window=$1 pid=$2 seconds=${3:-10} status="" start
  python3 "$zav_close_window" "$window" || { echo "could not send the close to window $window"; return 1; }
  start=$(date +%s%N)
  for _ in $(seq $((seconds * 100))); do
    if ! kill -0 "$pid" 2>/dev/null; then
      wait "$pid" && status=0 || status=$?
      break
    fi
    sleep 0.01
  done
  if [ -z "$status" ]; then
    echo "the program did not exit within $seconds s of the close"
    return 124
  fi
  echo "exit status $status, $((($(date +%s%N) - start) / 1000000)) ms after the close"
  return "$status"
}
