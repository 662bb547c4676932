#!/usr/bin/env bash
# The Windows program at a real console, used as a person would: Wine's
# console (conhost on a Unix terminal) runs in a tmux pane, keys are typed
# with send-keys and the screen is read with capture-pane. This shows what
# runs through pipes cannot: a name outside ASCII typed at the console (which
# hands it over in its own code page) or given as an argument, the prompt's
# folder as the console shows it, a message naming such a file, Ctrl-Z at
# the start of a line ending the input, and each line's output showing as the
# next line is typed, not only at the end.
#
#   tests/e2e/wine_console.sh build-windows/quorvale.exe
#
# Needs tmux and Wine (WINE names the loader, /usr/lib/wine/wine64 when
# unset), WINEPREFIX set, and a UTF-8 Western European locale in LANG (such
# as de_DE.UTF-8: console code page 850, ANSI code page 1252). Every wait has
# a time limit; a failed check says what was expected and shows the screen.
set -euo pipefail

if (($# != 1)); then
  echo "usage: $0 PROGRAM.exe" >&2
  exit 2
fi
program="$(realpath "$1")"
# The end message names the version the program was built with.
version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' \
  "$(dirname "$program")/CMakeCache.txt" 2>/dev/null || true)"
if [[ -z $version ]]; then
  echo "FAIL: no version in $(dirname "$program")/CMakeCache.txt: give the" \
    "program in its build folder" >&2
  exit 1
fi
wine="${WINE:-/usr/lib/wine/wine64}"
for tool in tmux "$wine"; do
  if ! command -v "$tool" >/dev/null; then
    echo "FAIL: $tool is missing" >&2
    exit 1
  fi
done
case "${LC_ALL:-${LC_CTYPE:-${LANG:-}}}" in
  *UTF-8* | *utf8*) ;;
  *)
    echo "FAIL: needs a UTF-8 locale (LANG=de_DE.UTF-8): Wine reads Unix" \
      "file names in the locale's character set" >&2
    exit 1
    ;;
esac

work="$(mktemp -d)"
# Each console gets a tmux server of its own: a server that is still going
# away would refuse the next session.
consoles=0
tmux_() { tmux -L "quorvale-console-$$-$consoles" -f /dev/null "$@"; }
trap 'tmux_ kill-server 2>/dev/null || true; rm -rf "$work"' EXIT
trap 'exit 1' INT TERM

failures=0
screen() { tmux_ capture-pane -p -J -t console 2>/dev/null || true; }
fail() {
  echo "FAIL: $*"
  echo "--- the console shows:"
  screen | sed '/^$/d'
  echo "---"
  failures=$((failures + 1))
}

# The program as a Command Prompt runs it (cmd /c, which shares its console
# with the program, as a person's Command Prompt window does), from a folder
# whose name cmd takes as it is.
mkdir "$work/bin"
cp "$program" "$work/bin/quorvale.exe"
from_cmd=("$wine" cmd /c "Z:${work//\//\\}\\bin\\quorvale.exe")
# The program in a console window of its own, as a double-click or a file
# dropped onto it starts it.
in_own_window=("$wine" "$program")

# Starts the program with the arguments $3... at a new console whose current
# folder is $1, from a Command Prompt when $2 is "cmd", in a window of its
# own when it is "own". When the program ends, the pane shows "[status N]".
launch() {
  local folder="$1" how="$2" command word
  shift 2
  tmux_ kill-server 2>/dev/null || true
  consoles=$((consoles + 1))
  # A Unix terminal takes Ctrl-Z as its suspend key (and throws away what was
  # typed ahead); a Windows console has no such key, so it is switched off.
  command='stty susp undef;'
  if [[ $how == cmd ]]; then
    for word in "${from_cmd[@]}"; do printf -v command '%s %q' "$command" "$word"; done
  else
    for word in "${in_own_window[@]}"; do printf -v command '%s %q' "$command" "$word"; done
  fi
  for word in "$@"; do printf -v command '%s %q' "$command" "$word"; done
  command+='; echo "[status $?]"; sleep 600'
  if ! tmux_ new-session -d -s console -x 200 -y 50 -c "$folder" "$command"; then
    fail "tmux could not start a console"
    return 1
  fi
}

# Starts the program from a Command Prompt at a new console whose current
# folder is $1 and waits for its prompt.
start() {
  launch "$1" cmd || return 1
  # The first start in a fresh Wine prefix may take a while.
  if ! wait_for "Enter command" 60; then
    fail "no prompt"
    return 1
  fi
}

# Starts the program from a Command Prompt with the arguments $2... at a new
# console whose current folder is $1; with file names it shows no prompt.
start_with_arguments() {
  local folder="$1"
  shift
  launch "$folder" cmd "$@"
}

# Waits until the screen shows the text $1, at most $2 seconds (30 when not
# given). Returns false when it does not come.
wait_for() {
  local deadline=$((SECONDS + ${2:-30}))
  until screen | grep -qF -- "$1"; do
    ((SECONDS < deadline)) || return 1
    sleep 0.2
  done
}

# Types the text $1 and Enter.
type_line() {
  tmux_ send-keys -t console -l -- "$1"
  tmux_ send-keys -t console Enter
}

# The folder $1 as the program shows it: Wine's drive Z: is the Unix root.
windows_form() {
  local path="${1//\//\\}"
  printf 'Z:%s' "$path"
}

# Checks that the file $1 holds exactly the bytes $2 (printf escapes).
expect_file() {
  local want="$work/want"
  printf "$2" >"$want"
  if [[ ! -f "$1" ]]; then
    fail "no file $1"
  elif ! cmp -s "$want" "$1"; then
    fail "$1 holds other bytes:$(echo; od -c "$1" | head -20)"
  fi
}

echo "== names outside ASCII typed at the console; the folder in the prompt"
# The folder has a letter that the console's code page (850) lacks: only a
# prompt written as Unicode text shows it right.
folder="$work/Zoë Stammbaum €"
mkdir -p "$folder"
printf '0 HEAD\n1 NOTE Grüße\n0 TRLR\n' >"$folder/Familie Müller.ged"
prompt="Enter command (file paths relative to $(windows_form "$folder")) :"
if start "$folder"; then
  if ! wait_for "$prompt" 1; then
    fail "the prompt does not show the folder: $prompt"
  fi
  type_line '<"Familie Müller.ged" >Ausgabe-Zoë.ged'
  if ! wait_for "[status 0]"; then
    fail "the run did not end with status 0"
  fi
  # GEDCOM data is copied as it is, its UTF-8 included.
  expect_file "$folder/Ausgabe-Zoë.ged" '0 HEAD\r\n1 NOTE Grüße\r\n0 TRLR\r\n'
fi

echo "== names outside ASCII given as arguments at the console"
# Standard input is the console, whose code page (850) is not the one the
# arguments come in: they are read from the Unicode command line.
if start_with_arguments "$folder" "Familie Müller.ged" "Ausgabe ö.ged"; then
  if ! wait_for "[status 0]" 60; then
    fail "the run with file names did not end with status 0"
  elif screen | grep -qF "PROGRAM ENDED"; then
    fail "an end message where a filter says nothing"
  fi
  expect_file "$folder/Ausgabe ö.ged" '0 HEAD\r\n1 NOTE Grüße\r\n0 TRLR\r\n'
fi
# The message names the file as given, shown as Unicode text.
if start_with_arguments "$folder" "Zoë.ged"; then
  if ! wait_for "[status 12]" 60; then
    fail "a missing file given as an argument did not end with status 12"
  elif ! wait_for "quorvale: cannot open 'Zoë.ged': No such file or directory" 1
  then
    fail "the message does not name the missing file as given"
  fi
fi

echo "== a GEDCOM file handed over by cmd: no prompt, the messages at the console"
# cmd opens the files itself; the program sees a file on standard input whose
# first line is a GEDCOM line, and filters it as it filters a named file.
# (Wine's cmd takes no quotes around a redirection's name.)
printf '0 HEAD\r\n1 NOTE Grüße\r\nX bad\r\n0 TRLR\r\n' >"$folder/Müller.ged"
tmux_ kill-server 2>/dev/null || true
consoles=$((consoles + 1))
printf -v command '%q cmd /c %q; echo "[status $?]"; sleep 600' "$wine" \
  "$(windows_form "$program") <Müller.ged >cmd.ged"
if tmux_ new-session -d -s console -x 200 -y 50 -c "$folder" "$command"; then
  if ! wait_for "[status 0]" 60; then
    fail "quorvale.exe <in.ged >out.ged through cmd did not end with status 0"
  elif ! wait_for "quorvale: -:3: Error: GEDCOM level is not numeric" 1; then
    fail "the message does not show at the console"
  elif screen | grep -qF "Enter command"; then
    fail "a prompt for a file handed over by cmd"
  fi
  expect_file "$folder/cmd.ged" '0 HEAD\r\n1 NOTE Grüße\r\n0 TRLR\r\n'
else
  fail "tmux could not start a console"
fi

echo "== Ctrl-Z at the prompt: an empty command line, then the end of input"
if start "$work"; then
  tmux_ send-keys -t console C-z Enter
  if ! wait_for "[status 0]"; then
    fail "the program did not end at Ctrl-Z at the prompt"
  elif ! wait_for "Quorvale v$version: PROGRAM ENDED" 1; then
    fail "no end message"
  fi
fi

echo "== Ctrl-Z after typed GEDCOM lines"
if start "$work"; then
  type_line ">typed.ged"
  type_line "0 HEAD"
  # A Ctrl-Z inside a line is an ordinary byte, and a typed letter stays in
  # the console's code page (ë is 89 in code page 850): GEDCOM text is never
  # converted.
  type_line $'1 NOTE a\x1ab'
  type_line "1 NOTE Zoë"
  type_line "0 TRLR"
  tmux_ send-keys -t console C-z Enter
  type_line "1 NOTE after the end"
  if ! wait_for "[status 0]"; then
    fail "the program did not end at Ctrl-Z after the GEDCOM lines"
  fi
  expect_file "$work/typed.ged" \
    '0 HEAD\r\n1 NOTE a\032b\r\n1 NOTE Zo\211\r\n0 TRLR\r\n'
fi

echo "== each line's output shows as the next line is typed"
# The console shows each typed line as it is typed, so a line of output that
# repeats a typed one shows it a second time.
# The count of screen lines that are exactly $1.
count_lines() { screen | grep -cxF -- "$1" || true; }
# Waits until $2 screen lines are exactly $1, at most $3 seconds (30 when
# not given). Returns false when they do not come.
wait_for_lines() {
  local deadline=$((SECONDS + ${3:-30}))
  until (($(count_lines "$1") >= $2)); do
    ((SECONDS < deadline)) || return 1
    sleep 0.2
  done
}
if start "$work"; then
  type_line ""
  type_line "0 HEAD"
  type_line "1 NAME typed"
  if ! wait_for_lines "0 HEAD" 2; then
    fail "0 HEAD did not show once the next line was typed"
  fi
  type_line "1 SEX M"
  type_line "1 ALIA Jo /X/"
  type_line "1 ALIA Bo"
  # The first nickname shows once the line after its ALIA line is typed,
  # ahead of the held line, which the second ALIA line keeps waiting; the
  # second stays an ALIA line, the NAME line having its nickname.
  if ! wait_for_lines "2 NICK Jo X" 1; then
    fail "the NICK line did not show once the next line was typed"
  elif (($(count_lines "1 SEX M") != 1)); then
    fail "the held line showed before the next line was typed"
  fi
  type_line "0 TRLR"
  if ! wait_for_lines "1 SEX M" 2 || ! wait_for_lines "1 ALIA Bo" 2 ||
    ! wait_for_lines "0 TRLR" 2; then
    fail "the held line, the second ALIA line and the trailer did not show after the trailer was typed"
  fi
  tmux_ send-keys -t console C-z Enter
  if ! wait_for "[status 0]"; then
    fail "the program did not end at Ctrl-Z after the typed lines"
  fi
fi

echo "== names outside the console's code page typed at the prompt"
# Neither Ł nor Greek nor Japanese letters are in code page 850: typed names
# are read as Unicode text, so they name exactly these files, and a file with
# a look-alike name (Lodz.ged) is left as it was.
folder="$work/typed"
mkdir -p "$folder"
printf '0 HEAD\n1 NOTE x\n0 TRLR\n' >"$folder/in.ged"
printf 'not to be touched\n' >"$folder/Lodz.ged"
printf '0 HEAD\n1 NOTE Ελένη\n0 TRLR\n' >"$folder/Ελένη.ged"
if start "$folder"; then
  type_line '<in.ged >Łodz.ged'
  if ! wait_for "[status 0]"; then
    fail "<in.ged >Łodz.ged did not end with status 0"
  fi
  expect_file "$folder/Łodz.ged" '0 HEAD\r\n1 NOTE x\r\n0 TRLR\r\n'
  expect_file "$folder/Lodz.ged" 'not to be touched\n'
fi
if start "$folder"; then
  type_line '<Ελένη.ged >日本.ged'
  if ! wait_for "[status 0]"; then
    fail "<Ελένη.ged >日本.ged did not end with status 0"
  fi
  expect_file "$folder/日本.ged" '0 HEAD\r\n1 NOTE Ελένη\r\n0 TRLR\r\n'
fi
# A continuation line is read so too.
if start "$folder"; then
  type_line '<Ελένη.ged \'
  if ! wait_for "Continue command line:"; then
    fail "no continuation prompt"
  fi
  type_line '>Ελένη-2.ged'
  if ! wait_for "[status 0]"; then
    fail "a continued command line did not end with status 0"
  fi
  expect_file "$folder/Ελένη-2.ged" '0 HEAD\r\n1 NOTE Ελένη\r\n0 TRLR\r\n'
fi

echo "== /? shows the help"
if start_with_arguments "$work" "/?"; then
  if ! wait_for "[status 0]" 60; then
    fail "/? did not end with status 0"
  elif ! wait_for "Usage: quorvale" 1; then
    fail "/? did not show the help"
  fi
fi

echo "== a console window of its own stays open until Enter"
closing="Press Enter to close this window."
# Waits for the question, checks that the program still waits, presses
# Enter and waits for the status $1.
answer_closing() {
  if ! wait_for "$closing"; then
    fail "no closing question"
    return 1
  fi
  sleep 0.5
  if screen | grep -qF "[status"; then
    fail "the program ended without waiting for Enter"
    return 1
  fi
  tmux_ send-keys -t console Enter
  if ! wait_for "[status $1]"; then
    fail "Enter did not end the program with status $1"
    return 1
  fi
}
if launch "$folder" own; then
  if ! wait_for "Enter command" 60; then
    fail "no prompt in a window of its own"
  else
    type_line '<in.ged >window.ged'
    if wait_for "Quorvale v$version: PROGRAM ENDED"; then
      answer_closing 0
    else
      fail "no end message in a window of its own"
    fi
    expect_file "$folder/window.ged" '0 HEAD\r\n1 NOTE x\r\n0 TRLR\r\n'
  fi
fi
# A failure, too, can be read before the window closes.
if launch "$folder" own; then
  if ! wait_for "Enter command" 60; then
    fail "no prompt in a window of its own"
  else
    type_line '<missing.ged'
    if wait_for "wrapper: Open of STDIN redirected file failed"; then
      answer_closing 12
    else
      fail "no failure message in a window of its own"
    fi
  fi
fi
# From a Command Prompt the window is the Command Prompt's: no question.
if start "$folder"; then
  type_line '<in.ged >cmd.ged'
  if ! wait_for "[status 0]"; then
    fail "the run from a Command Prompt did not end with status 0"
  elif screen | grep -qF "$closing"; then
    fail "a Command Prompt's window was asked to close"
  fi
fi

echo "== a file dropped onto the program"
# Explorer starts the program in a window of its own with the file's full
# name as the one argument; the output goes beside it, and an output of an
# earlier drop is replaced.
folder="$work/Łukasz"
mkdir -p "$folder"
printf '0 HEAD\n1 NAME Jo\n1 ALIA Jo /X/\n0 TRLR\n' >"$folder/Family Tree.ged"
printf 'an earlier drop, longer than the output of this one\n' \
  >"$folder/Family Tree.out.ged"
dropped="$(windows_form "$folder/Family Tree.ged")"
if launch "$work" own "$dropped"; then
  if ! wait_for "Output written to $(windows_form "$folder/Family Tree.out.ged")" 60
  then
    fail "the console does not say which file was written"
  else
    answer_closing 0
  fi
  expect_file "$folder/Family Tree.out.ged" \
    '0 HEAD\r\n1 NAME Jo\r\n2 NICK Jo X\r\n0 TRLR\r\n'
fi
# A file that cannot be opened says so, and writes nothing.
if launch "$work" own "$(windows_form "$folder/Missing.ged")"; then
  if ! wait_for "quorvale: cannot open" 60; then
    fail "no message for a dropped file that cannot be opened"
  else
    answer_closing 12
  fi
  if [[ -e "$folder/Missing.out.ged" ]]; then
    fail "a dropped file that cannot be opened left an output file"
  fi
fi

if ((failures > 0)); then
  echo "console tests: $failures failed"
  exit 1
fi
echo "console tests: all passed"
