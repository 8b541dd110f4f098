# Sourced by the scripts: installs the Debian packages named in "$@" that are
# missing, when it may (root, or sudo without a password); otherwise names
# them and stops. $caller names the script in the messages.
install_missing_packages() {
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
