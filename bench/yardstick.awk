# The benchmark's yardstick: the filter's rules as a plain awk script, the way
# a user would write them without the filter. Reads GEDCOM on standard input
# (or the files named) and writes what the filter writes into its output file:
# custom events as EVEN (their value as a NOTE line), ALIA as NICK under
# the NAME line it stands under (else as read), dates rewritten, REPO lines
# without a pointer at @R1@ (their words in a NOTE line), each ordinary line
# one line late, messages for malformed lines among them.
# Levels are awk numbers here, exact only up to 2^53.
#
# Usage: mawk -v banner="Quorvale vVERSION" -f bench/yardstick.awk big.ged > out.ged
# (banner: the first field of the messages, the program's name and version).

BEGIN {
  if (banner == "") {
    print "yardstick.awk: give the messages' banner: -v banner=\"Quorvale vVERSION\"" > "/dev/stderr"
    exit 2
  }
  pending = ""; has_pending = 0
  previous = ""; repository = 0; own_r1 = 0
  # The NAME lines open in the output, the pending line included: names[k]
  # for one at level k (below 64), nicked[k] once a NICK line is written
  # under it (a NAME has one at most). The pending line's level, and whether
  # it closed a NAME line at its own level with no NICK line. An ALIA line
  # with a name waits for the next line's level.
  pending_level = 0; pending_closed = 0
  has_alias = 0
}

# A line of level n goes out (or waits): it closes every open line at its
# level or deeper. Sets `closed` when the one at its own level was a NAME
# with no NICK line.
function opens(n, name,    k) {
  closed = (n < 64 && (n in names) && !(n in nicked))
  for (k in names) if (k + 0 >= n) delete names[k]
  for (k in nicked) if (k + 0 >= n) delete nicked[k]
  if (name && n < 64) names[n] = 1
}

function hold(text, n, name) {
  opens(n, name)
  pending = text; has_pending = 1
  pending_level = n; pending_closed = closed
}

function nick(    name) {
  name = alias_value
  gsub(/\//, "", name)
  print alias_level + 1 " NICK " name
}

# The waiting ALIA line, once the next line's level `next_level` is known: a
# NICK line ahead of the pending line or after it, where it stands under a
# NAME line that has none yet and nothing of its own follows, else an
# ordinary line.
function settle(next_level,    L, k) {
  if (!has_alias) return
  has_alias = 0
  L = alias_level
  if (next_level <= L && L < 64) {
    if (has_pending && ((pending_level == L && pending_closed) ||
                        (pending_level == L + 1 && (L in names) &&
                         !(L in nicked)))) {
      nick()
      pending_closed = 0
      if (pending_level == L + 1) nicked[L] = 1
      return
    }
    if ((L in names) && !(L in nicked)) {
      release()
      nick()
      for (k in names) if (k + 0 >= L + 1) delete names[k]
      for (k in nicked) if (k + 0 >= L + 1) delete nicked[k]
      nicked[L] = 1
      return
    }
  }
  release()
  hold(alias_line, L, 0)
  previous = "ALIA"
}

function report(what) {
  printf "%s: %s %d\n%s\n", banner, what, NR, line
}

function release() {
  if (has_pending) { print pending; has_pending = 0 }
}

# The DATE value rewritten: phrases, modifiers and ranges.
function date_value(value,    rest, prefix, hyphen, first, second, w1, w2) {
  if (value == "UNKNOWN") return "(Unknown)"
  if (value == "PRIVATE") return "(Private)"
  rest = substr(value, 5)
  if (substr(rest, 1, 1) == " ") rest = substr(rest, 2)
  prefix = substr(value, 1, 4)
  if (prefix == "BEF." || prefix == "AFT." || prefix == "ABT.")
    return substr(value, 1, 3) " " rest
  if (prefix == "BET." && (hyphen = index(rest, "-")) > 0) {
    if (previous == "OCCU" || previous == "RESI" || previous == "_MILT") {
      w1 = "FROM"; w2 = "TO"
    } else {
      w1 = "BET"; w2 = "AND"
    }
    first = substr(rest, 1, hyphen - 1)
    second = substr(rest, hyphen + 1)
    if (first != "" && substr(first, length(first)) != " ") first = first " "
    if (second != "" && substr(second, 1, 1) != " ") second = " " second
    return w1 " " first w2 second
  }
  return value
}

{
  if (NR == 1 && substr($0, 1, 3) == "\357\273\277") {
    printf "%s", "\357\273\277"
    $0 = substr($0, 4)
  }
  line = $0
  sub(/\r$/, "", line)
  if (line == "") next

  # Level, optional @identifier@, tag and value, separated by spaces.
  rest = line
  sub(/^ +/, "", rest)
  if (rest == "") next
  match(rest, /^[^ @]*/)
  level = substr(rest, 1, RLENGTH)
  if (level ~ /[^0-9]/) { report("Error: GEDCOM level is not numeric on record"); next }
  rest = substr(rest, RLENGTH + 1)
  sub(/^ +/, "", rest)
  if (rest == "") { report("Error: GEDCOM incomplete record no"); next }
  xref = ""
  if (substr(rest, 1, 1) == "@") {
    if (level !~ /^0*$/) report("Warning: GEDCOM xref not on level 0, record")
    close_at = index(substr(rest, 2), "@")
    if (close_at == 0) { report("Error: GEDCOM incomplete ident on record"); next }
    xref = substr(rest, 2, close_at - 1)
    rest = substr(rest, close_at + 2)
    sub(/^ +/, "", rest)
    if (rest == "") { report("Error: GEDCOM incomplete record no"); next }
  }
  match(rest, /^[^ ]*/)
  tag = substr(rest, 1, RLENGTH)
  value = substr(rest, RLENGTH + 1)
  sub(/^ +/, "", value)
  sub(/^0+/, "", level)
  if (level == "") level = "0"

  # An ALIA or REPO line that links to another person or to a repository,
  # and a repository's own record, are ordinary lines.
  record = tag == "REPO" && level == "0" && xref != ""
  ordinary = ((tag == "ALIA" || tag == "REPO") && value ~ /^@[^@]+@ *$/) ||
             record
  settle(level + 0)
  if (tag == "ALIA" && !ordinary) {
    has_alias = 1; alias_line = line; alias_level = level + 0
    alias_value = value
    next
  }
  release()
  if (ordinary) {
    if (record && xref == "R1") own_r1 = 1
    hold(line, level + 0, 0)
  } else if (tag == "_MILT") {
    print level " EVEN"; print level + 1 " TYPE Military service"
    if (value != "") print level + 1 " NOTE " value
    opens(level + 0, 0)
  } else if (tag == "_DEG") {
    print level " EVEN"; print level + 1 " TYPE Degree"
    if (value != "") print level + 1 " NOTE " value
    opens(level + 0, 0)
  } else if (tag == "_MDCL") {
    print level " EVEN"; print level + 1 " TYPE Medical"
    if (value != "") print level + 1 " NOTE " value
    opens(level + 0, 0)
  } else if (tag == "DATE") {
    print level " DATE " date_value(value)
    opens(level + 0, 0)
  } else if (tag == "REPO") {
    print level " REPO @R1@"
    if (value != "") print level + 1 " NOTE " value
    repository = 1
    opens(level + 0, 0)
  } else if (tag == "TRLR") {
    if (repository && !own_r1) print "0 @R1@ REPO"
    print "0 TRLR"
    opens(0, 0)
  } else {
    hold(line, level + 0, tag == "NAME")
  }
  previous = tag
}

END {
  settle(0)
  release()
  printf "%s: PROGRAM ENDED\n", banner > "/dev/stderr"
}
