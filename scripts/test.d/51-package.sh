# The Debian package: built by cpack from the release build, installed with
# apt-get, its desktop entry validated and named as the handler of varnex:
# links; removed again afterwards. Needs root, as `make test` runs.
# needs: 45-release-build
source "$(dirname "${BASH_SOURCE[0]}")/../lib.sh"
if [[ $EUID -ne 0 ]]; then
  # Under CI a check that did not run is a failed one.
  if [[ ${CI:-} == true || ${CI:-} == 1 ]]; then
    echo "package check failed: installing a package needs root (CI=${CI})" >&2
    exit 1
  fi
  echo "package check skipped: installing a package needs root"
  exit 0
fi
(cd build/release && cpack -G DEB >/dev/null)
deb=$(ls build/release/varnex-desktop_*_*.deb)
echo "built $deb"

remove() { apt-get remove -y -qq varnex-desktop >/dev/null 2>&1 || true; }
trap remove EXIT
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "./$deb" >/dev/null

entry=/usr/share/applications/ai.varnex.desktop.desktop
desktop-file-validate "$entry"
for icon in 32x32 128x128 128x128@2; do
  test -s "/usr/share/icons/hicolor/$icon/apps/ai.varnex.desktop.png"
done
test -x /usr/bin/varnex

# Only the system's entries count: a clean home has no defaults of its own.
home=$(mktemp -d)
handler=$(HOME=$home XDG_CONFIG_HOME=$home/.config XDG_DATA_HOME=$home/.local/share \
  xdg-mime query default x-scheme-handler/varnex)
rm -rf "$home"
if [[ $handler != ai.varnex.desktop.desktop ]]; then
  echo "x-scheme-handler/varnex is handled by '$handler', not ai.varnex.desktop.desktop"
  exit 1
fi
echo "installed; desktop entry valid; varnex: links open ai.varnex.desktop.desktop"
