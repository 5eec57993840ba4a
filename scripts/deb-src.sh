# Sourced by the scripts that fetch Debian source packages.
# ensure_deb_src PACKAGE: adds deb-src entries beside the deb ones once, when
# apt cannot yet show PACKAGE's source. grep reads all of apt-cache's output
# (not -q): a reader that stops early kills apt-cache with SIGPIPE, which
# pipefail turns into "no source".
ensure_deb_src() {
  local package=$1 list=/etc/apt/sources.list.d/velmor-deb-src.sources
  if apt-cache showsrc "$package" 2>/dev/null | grep "^Package: $package\$" >/dev/null; then return; fi
  if [ ! -f "$list" ]; then
    echo "adding deb-src entries in $list"
    cat >"$list" <<'LIST'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb-src
URIs: http://deb.debian.org/debian-security
Suites: bookworm-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
LIST
  fi
  apt-get -o DPkg::Lock::Timeout=600 update -qq
  apt-cache showsrc "$package" | grep "^Package: $package\$" >/dev/null || {
    echo "no deb-src entries for $package after apt-get update" >&2
    return 1
  }
}
