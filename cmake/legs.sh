# SPDX-License-Identifier: MIT
# Sourced by the scripts that build, test and release the legs: reads the
# table of legs, cmake/legs.txt, so that no script names a leg itself.

legs_table=$(dirname "${BASH_SOURCE[0]}")/legs.txt

# legs_row LEG: the leg's row as the variables row_leg, row_runs, row_ci,
# row_needs, row_packages and row_release, each trimmed, "-" made empty;
# with no LEG, every row in turn on standard output as LEG.
legs_row() {
  local line value fields names=(row_leg row_runs row_ci row_needs row_packages row_release) i
  while IFS= read -r line; do
    case $line in '#'* | '') continue ;; esac
    IFS='|' read -r -a fields <<<"$line"
    for i in "${!names[@]}"; do
      value=${fields[$i]:-}
      value=${value#"${value%%[![:space:]]*}"}
      value=${value%"${value##*[![:space:]]}"}
      [ "$value" != - ] || value=
      printf -v "${names[$i]}" '%s' "$value"
    done
    if [ $# = 0 ]; then
      echo "$row_leg"
    elif [ "$row_leg" = "$1" ]; then
      return 0
    fi
  done <"$legs_table"
  [ $# = 0 ] || { echo "no leg $1 in $legs_table" >&2; return 1; }
}

# legs_that ROLE: the legs whose "runs" column holds ROLE, in table order.
legs_that() {
  local leg
  for leg in $(legs_row); do
    legs_row "$leg"
    case ",$row_runs," in *",$1,"*) echo "$leg" ;; esac
  done
}

# leg_folder LEG: where its preset builds (the base preset's binaryDir).
leg_folder() { echo "build-$1"; }

# leg_release_files LEG: the release files the leg has made, one a line; it
# fails, naming the pattern, where one is not there.
leg_release_files() {
  local folder pattern patterns matched
  folder=$(leg_folder "$1")
  legs_row "$1"
  IFS=, read -r -a patterns <<<"$row_release"
  for pattern in "${patterns[@]}"; do
    mapfile -t matched < <(compgen -G "$folder/$pattern")
    [ ${#matched[@]} = 1 ] || { echo "the $1 leg made no one $folder/$pattern" >&2; return 1; }
    echo "${matched[0]}"
  done
}

# usable_tool COMMAND: whether COMMAND is there and will do; a node must
# also meet every engines.node of the page tests' lock, as configure checks.
usable_tool() {
  command -v "$1" >/dev/null 2>&1 || return 1
  case $1 in
    node) node "$(dirname "$legs_table")/../tests/checks/check_node_engines.js" \
            "$(dirname "$legs_table")/../tests/support/package-lock.json" >&2 ;;
  esac
}

# leg_packages LEG: its packages as apt-get takes them, less each "pkg(cmd)"
# whose command is already there and will do (usable_tool).
leg_packages() {
  local package
  legs_row "$1"
  for package in $row_packages; do
    if [[ $package == *"("*")" ]]; then
      local command=${package#*(}
      usable_tool "${command%)}" && continue
      package=${package%%(*}
    fi
    echo "$package"
  done
}

# architectures_of PACKAGE...: the architectures that name:arch packages
# need added, one a line.
architectures_of() {
  printf '%s\n' "$@" | sed -n 's/.*:\(.*\)/\1/p' | sort -u
}

# leg_install_line LEG: the command that installs what the leg needs.
leg_install_line() {
  local packages arch line=""
  legs_row "$1"
  packages=$(sed 's/([^)]*)//g' <<<"$row_packages")
  for arch in $(architectures_of $packages); do
    line+="dpkg --add-architecture $arch && "
  done
  echo "${line}apt-get update && apt-get install -y $packages"
}

# leg_missing LEG: the first of its needs that is not there, if any.
leg_missing() {
  local need
  legs_row "$1"
  for need in $row_needs; do
    if [ "${need#/}" != "$need" ]; then
      [ -e "$need" ] || { echo "$need"; return 0; }
    else
      command -v "$need" >/dev/null || { echo "$need"; return 0; }
    fi
  done
}
