#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs Quellmar's polkit actions, so that the system's authentication prompt can confirm
# the owner. polkit only reads actions from its own folder, so this needs root. polkitd notices
# the new file by itself; nothing has to be restarted.
#
#   scripts/install-polkit-policy.sh [ACTIONS_FOLDER]   (default /usr/share/polkit-1/actions)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
policy="$here/data/polkit/io.quellmar.Quellmar.policy"
target=${1:-/usr/share/polkit-1/actions}

if [ "$(id -u)" -ne 0 ]; then
  echo "install-polkit-policy: run as root (polkit's actions folder belongs to root)." >&2
  exit 1
fi
install -D -m 0644 "$policy" "$target/io.quellmar.Quellmar.policy"
echo "Installed $target/io.quellmar.Quellmar.policy"
