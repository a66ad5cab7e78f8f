#!/usr/bin/env bash
# Fails when an #include crosses a layer the wrong way (doc/design.md, "The
# layers"). Reads the sources only: no build, no compiler, a second or so.
#
# Two rules per layer, from the libraries each folder links:
# - a project header ("folder/File.h") may come from the layer itself or from
#   a layer it may use; anything else (a layer above, a sibling it does not
#   link, tests/, bench/) is refused;
# - a class of outside headers (qt, sql, net) may not be reached at all,
#   directly or through any project header the file includes: the package
#   must not get a socket header through a services header either.
# tests/, bench/ and fuzz/ may include anything; every other folder holding
# C++ must be listed below, so that a new folder gets its rule on day one.
set -euo pipefail
cd "$(dirname "$0")/.."

# layer               | may include (besides itself)                         | may not reach
rules=$(cat <<'EOF'
platform/text         | -                                                    | qt sql net
platform/protocol     | platform/text                                        | qt sql net
platform/data         | platform/text                                        | qt sql net
platform/system       | -                                                    | qt sql
platform/net          | platform/protocol platform/data                      | qt sql
platform/ui           | platform/data platform/text                          | qt sql net
services              | platform/protocol platform/data platform/net platform/ui platform/text | qt sql net
CLI                   | services platform/ui platform/data                   | qt sql net
frontends/driver      | services platform/ui platform/data                   | qt sql net
frontends/qt          | platform/ui platform/data                            | sql
host                  | frontends/driver frontends/qt/QtFrontEnd.h services platform/ui platform/data | qt sql
server                | platform/protocol platform/data platform/system      | qt
admin                 | server platform/data platform/protocol platform/text | qt
web                   | server/LoginThrottle.h services/CheckResultServ.h services/Settings.h platform/system platform/net platform/protocol platform/data | qt sql
EOF
)
unchecked="tests bench fuzz build"

# Every folder with C++ in it has a rule (or is one of the unchecked ones).
layers=$(printf '%s\n' "$rules" | awk -F'|' '{gsub(/ /, "", $1); print $1}')
status=0
while IFS= read -r file; do
  top=${file%%/*}
  case " $unchecked " in *" $top "*) continue ;; esac
  found=no
  for layer in $layers; do
    case "$file" in "$layer"/*) found=yes; break ;; esac
  done
  if [ $found = no ]; then
    echo "check-layers: $file: its folder has no layer rule in scripts/check-layers.sh" >&2
    status=1
  fi
done < <(find . -path ./build -prune -o -path './.git' -prune -o \
           -type f \( -name '*.cpp' -o -name '*.h' -o -name '*.hpp' \) -print | sed 's#^\./##' | sort)

# file:line:#include ... for every checked file, then the rules in awk.
dirs=()
for layer in $layers; do [ -d "$layer" ] && dirs+=("$layer"); done
grep -rHnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]' --include='*.cpp' --include='*.h' \
     --include='*.hpp' "${dirs[@]}" |
awk -v rules="$rules" '
  function layer_of(path,   i, best) {
    best = ""
    for (i = 1; i <= nlayers; i++)
      if (index(path, name[i] "/") == 1 && length(name[i]) > length(best)) best = name[i]
    return best
  }
  function class_of(header) {
    if (header ~ /^Q[A-Za-z]/ || header ~ /^q[a-z]+\.h$/) return "qt"
    if (header ~ /^(sqlite3\.h|sqlite3ext\.h|libpq-fe\.h|libpq\/|postgresql\/|pqxx|mysql|sql\.h|sqlext\.h)/)
      return "sql"
    if (header ~ /^(sys\/socket\.h|sys\/un\.h|netinet\/|arpa\/|netdb\.h|poll\.h|sys\/poll\.h|sys\/epoll\.h|sys\/select\.h|asio\.hpp|asio\/|boost\/asio|boost\/beast|openssl\/ssl\.h|curl\/)/)
      return "net"
    return ""
  }
  # Which outside header of class `cls` `file` reaches; "" if none. The
  # chain of project headers that leads there is left in `via`, the place
  # of the #include in `where`.
  function reach(file, cls,   i, n, hit) {
    if (file in seen) return ""
    seen[file] = 1
    n = nsys[file]
    for (i = 1; i <= n; i++)
      if (class_of(sys[file, i]) == cls) { via = ""; where = file ":" sysline[file, i]; return sys[file, i] }
    n = nproj[file]
    for (i = 1; i <= n; i++) {
      hit = reach(proj[file, i], cls)
      if (hit != "") { via = " via " proj[file, i] via; return hit }
    }
    return ""
  }
  BEGIN {
    nlayers = split(rules, lines, "\n")
    for (i = 1; i <= nlayers; i++) {
      split(lines[i], part, "|")
      gsub(/^ +| +$/, "", part[1]); gsub(/^ +| +$/, "", part[2]); gsub(/^ +| +$/, "", part[3])
      name[i] = part[1]; uses[part[1]] = " " part[2] " "; bans[part[1]] = part[3]
    }
  }
  {
    file = $0; sub(/:.*/, "", file)
    rest = substr($0, length(file) + 2)
    line = rest; sub(/:.*/, "", line)
    text = substr(rest, length(line) + 2)
    if (!(file in known)) { known[file] = 1; files[++nfiles] = file }
    if (match(text, /"[^"]+"/)) {
      target = substr(text, RSTART + 1, RLENGTH - 2)
      proj[file, ++nproj[file]] = target
      from = layer_of(file); to = layer_of(target)
      allowed = (to == from)
      if (!allowed) {
        n = split(uses[from], may, " ")
        for (j = 1; j <= n; j++)
          if (target == may[j] || (to != "" && to == may[j])) allowed = 1
      }
      if (!allowed) {
        printf "check-layers: %s:%s: %s may not include \"%s\" (%s)\n", file, line, from, target,
               (to == "" ? "not a layer it builds on" : "layer " to) > "/dev/stderr"
        bad = 1
      }
    } else if (match(text, /<[^>]+>/)) {
      sys[file, ++nsys[file]] = substr(text, RSTART + 1, RLENGTH - 2)
      sysline[file, nsys[file]] = line
    }
  }
  END {
    for (f = 1; f <= nfiles; f++) {
      file = files[f]; from = layer_of(file)
      n = split(bans[from], cls, " ")
      for (c = 1; c <= n; c++) {
        split("", seen); via = ""
        hit = reach(file, cls[c])
        if (hit != "") {
          printf "check-layers: %s: %s may not include %s headers: <%s>%s (%s)\n", file, from,
                 cls[c], hit, via, where > "/dev/stderr"
          bad = 1
        }
      }
    }
    exit bad
  }' || status=1

if [ $status -eq 0 ]; then echo "check-layers: every include keeps to its layer"; fi
exit $status
