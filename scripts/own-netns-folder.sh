#!/usr/bin/env bash
# Runs a command in a mount namespace of its own, on an empty /run/netns:
# the network namespaces its processes make are seen by them (and by
# `ip netns` inside) but meet no other run's, and no other run's sweep of
# namespaces left behind removes theirs. Once the command ended, the
# namespaces still there after 10 s are named and fail the run (they go
# with the mount namespace). Without root the command runs as it is.
#   scripts/own-netns-folder.sh COMMAND [ARGS...]
set -euo pipefail
if [[ $(id -u) != 0 ]]; then exec "$@"; fi
if [[ -z ${DS_OWN_NETNS_INSIDE:-} ]]; then
  mkdir -p /run/netns
  DS_OWN_NETNS_INSIDE=1 exec unshare --mount --propagation private "$0" "$@"
fi
unset DS_OWN_NETNS_INSIDE
mount -t tmpfs -o mode=0755 ds-own-netns /run/netns
status=0
"$@" || status=$?
for _ in $(seq 50); do
  [[ -z $(ls -A /run/netns) ]] && break
  sleep 0.2
done
left="$(ls -A /run/netns)"
if [[ -n $left ]]; then
  echo "network namespaces left behind:" >&2
  sed 's/^/  /' <<<"$left" >&2
  status=1
fi
exit "$status"
