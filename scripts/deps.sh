#!/usr/bin/env bash
# Installs the Debian packages that the named parts of the build need:
#   scripts/deps.sh build [gui] [test] [bench] [fuzz] [screenshot] [package] [web] [webtest] [npm]
#   scripts/deps.sh sources    lets apt-get source fetch Debian's sources (the page's libmagic)
# As root it runs apt-get; otherwise it prints the install line and fails.
set -euo pipefail

# Debian's source index beside the binary one, with the same archives and
# key, for apt-get source; dpkg-source unpacks what it fetches.
if [[ ${1:-} == sources ]]; then
    list=/etc/apt/sources.list.d/zarvelo-deb-src.sources
    if [[ ! -e $list ]] && ! grep -rqs '^Types:.*deb-src\|^deb-src' /etc/apt/sources.list /etc/apt/sources.list.d/; then
        [[ $(id -u) -eq 0 ]] || { echo "deps.sh: no deb-src in apt's sources; add one (as root) for apt-get source" >&2; exit 1; }
        cat >"$list" <<'EOF'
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
EOF
        apt-get update -qq
    fi
    exec "$0" websrc
fi

declare -A groups=(
    [build]="cmake ninja-build g++ pkg-config libcli11-dev libmagic-dev zlib1g-dev"
    [gui]="qt6-base-dev qt6-translations-l10n libxcb1-dev librsvg2-bin"
    [test]="libgtest-dev libgmock-dev libssl-dev libbotan-2-dev util-linux bash-completion zsh mandoc man-db xvfb openbox x11-utils locales libc-l10n shellcheck"
    [bench]="libbenchmark-dev libssl-dev libbotan-2-dev libcrypto++-dev libgcrypt20-dev openssl time python3 john"
    [fuzz]="clang-14 libclang-rt-14-dev"
    [screenshot]="xvfb x11-utils imagemagick openbox"
    [web]="cmake ninja-build emscripten nodejs libmagic-mgc libmagic1 zlib1g"
    [websrc]="dpkg-dev"
    [webtest]="chromium"
    [npm]="npm"
    [package]="dpkg-dev lintian desktop-file-utils appstream appstream-compose mandoc man-db bash-completion zsh shared-mime-info xdg-utils libfile-mimeinfo-perl"
)

wanted=()
for group in "$@"; do
    [[ -n "${groups[$group]:-}" ]] || { echo "deps.sh: unknown group '$group'" >&2; exit 2; }
    read -ra packages <<<"${groups[$group]}"
    wanted+=("${packages[@]}")
done

# zarvelo-cli names the reasons of failures in the C library's German texts,
# which need a German locale besides the translations; the tests compare
# them with its own table.
german_locale() {
    [[ " $* " == *" test "* ]] || return 0
    locale -a 2>/dev/null | grep -qix 'de_DE.utf8' && return 0
    if [[ $(id -u) -eq 0 ]]; then
        echo "Generating the locale de_DE.UTF-8" >&2
        localedef -i de_DE -f UTF-8 de_DE.UTF-8
    else
        echo "Missing locale. Generate it with:" >&2
        echo "  sudo localedef -i de_DE -f UTF-8 de_DE.UTF-8" >&2
        return 1
    fi
}

missing=()
for pkg in "${wanted[@]}"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$pkg")
done
if ((${#missing[@]} == 0)); then
    german_locale "$@"
    exit 0
fi

if [[ $(id -u) -eq 0 ]]; then
    echo "Installing: ${missing[*]}" >&2
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
    german_locale "$@"
else
    echo "Missing packages. Install them with:" >&2
    echo "  sudo apt-get update && sudo apt-get install -y ${missing[*]}" >&2
    exit 1
fi
