#!/usr/bin/env bash
# Runs the tests that start the camera API (labels tessaron and caltables)
# with the packet filter driver installed in its default folders and its
# host serving /run/ndis/pktsieveOlvara, as the README's driver section
# leaves a machine: they pass as they do without it, since every test
# program runs on folders of its own. The install is made in a mount
# namespace of this script's own, on empty file systems over /run/ndis and
# ~/.local/state/ds-windows, and in a PID namespace of its own, so that
# other runs on the machine and a driver the user installed meet none of it;
# the driver's host runs in a network namespace, as in the README. Needs
# root.
#   scripts/driver-check.sh BUILD_DIR [ctest arguments...]
set -euo pipefail
build="$(cd "$1" && pwd)"
shift
installer="$build/tools/pktsieve-install/pktsieve-install"
ndis_dir=/run/ndis
state_dir="${HOME:?}/.local/state/ds-windows"

if [[ -z ${DS_DRIVER_CHECK_INSIDE:-} ]]; then
  [[ $(id -u) == 0 ]] || { echo "driver check: needs root (mount and network namespaces)" >&2; exit 1; }
  [[ -x $installer ]] || { echo "driver check: no $installer (build pktsieve-install)" >&2; exit 1; }
  # The mount points, made where the machine has none; removed after.
  made=()
  for d in "$ndis_dir" "$state_dir"; do
    while [[ ! -e $d ]]; do
      made+=("$d")
      d="$(dirname "$d")"
    done
  done
  mkdir -p "$ndis_dir" "$state_dir"
  status=0
  # A PID namespace too: the installer refuses while a process of the
  # camera API runs, and other runs on the machine have theirs.
  DS_DRIVER_CHECK_INSIDE=1 unshare --mount --propagation private --pid --fork --mount-proc "$0" "$build" "$@" ||
    status=$?
  for d in "${made[@]}"; do rmdir "$d" 2>/dev/null || true; done
  exit "$status"
fi

mount -t tmpfs -o mode=0755 ds-driver-check "$ndis_dir"
mount -t tmpfs -o mode=0700 ds-driver-check "$state_dir"
netns="ds-driver-check-$$"
ip netns add "$netns"
installed=0
finish() {
  if ((installed)); then
    ip netns exec "$netns" "$installer" /uninstall /hide >/dev/null || true
    # A host the uninstall did not stop would keep this mount namespace.
    if [[ -f $ndis_dir/ndis-host.lock ]]; then
      pid="$(tr -dc 0-9 <"$ndis_dir/ndis-host.lock")"
      [[ -n $pid && $(cat "/proc/$pid/comm" 2>/dev/null) == ndis-host ]] && kill "$pid"
    fi
  fi
  ip netns delete "$netns" 2>/dev/null || true
}
trap finish EXIT

ip netns exec "$netns" "$installer" /install /hide
installed=1
[[ -S $ndis_dir/pktsieveOlvara ]] || { echo "driver check: the driver's host does not serve $ndis_dir/pktsieveOlvara" >&2; exit 1; }
echo "driver check: filter driver installed, its host serving $ndis_dir/pktsieveOlvara"
status=0
(cd "$build" && ctest -L 'tessaron|caltables' --output-on-failure --parallel "$(nproc)" --timeout 600 "$@") || status=$?
if ! ip netns exec "$netns" "$installer" /uninstall /hide; then
  echo "driver check: the uninstall failed" >&2
  status=1
fi
installed=0
exit "$status"
