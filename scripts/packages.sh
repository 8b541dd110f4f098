# Sourced by the scripts. $caller names the script in the messages.

# Prints the packages of the lists scripts/packages/NAME.txt named in "$@"
# (build, test, windows, release), one a line, without comments and blanks.
package_list() {
  local name
  for name in "$@"; do
    sed -e 's/#.*//' -e 's/[[:space:]]//g' -e '/^$/d' "scripts/packages/$name.txt"
  done
}

# The sanitizer and libFuzzer runtime of the clang installed, whose package
# carries clang's major version (libclang-rt-14-dev on Debian 12,
# libclang-rt-19-dev on Debian 13); nothing when there is no clang.
clang_runtime_package() {
  local major
  major=$(clang --version 2>/dev/null | sed -n 's/.*clang version \([0-9][0-9]*\)\..*/\1/p' | head -n 1)
  [[ -n $major ]] && echo "libclang-rt-$major-dev"
  return 0
}

# Installs the Debian packages named in "$@" that are missing, when it may
# (root, or sudo without a password); otherwise names them and stops. On a
# system without dpkg and apt-get it says so in one line, naming them, and
# goes on: the build then finds what is there.
install_missing_packages() {
  if ! command -v dpkg-query >/dev/null || ! command -v apt-get >/dev/null; then
    echo "$caller: no apt-get here; install these (Debian's names) or your system's equivalents: $*" >&2
    return 0
  fi
  local missing=() p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  ((${#missing[@]})) || return 0
  local sudo=()
  if [[ $(id -u) -ne 0 ]]; then
    if sudo -n true 2>/dev/null; then
      sudo=(sudo -n)
    else
      echo "$caller: these Debian packages are missing: ${missing[*]}" >&2
      echo "$caller: install them (apt-get install ${missing[*]}) and run again" >&2
      exit 1
    fi
  fi
  echo "$caller: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  "${sudo[@]}" apt-get update -qq
  "${sudo[@]}" apt-get install -y -qq "${missing[@]}" >/dev/null
}
