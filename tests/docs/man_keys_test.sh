#!/usr/bin/env bash
# Every key the manual's KEYS section lists does what the manual says: each is
# run with keys on standard input over a small card file, and the final screen
# and the file's bytes are checked. The manual's and the README's browsing keys
# are the ones --help lists, which come from the browser's own key table.
# Usage: man_keys_test.sh MANUAL README QUILLBOX
set -euo pipefail
manual=$1 readme=$2 quillbox=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export QUILLBOX_DRIVE=$work
file=$work/Tessary/Quillbox.fil
failed=0
fail() { echo "$*"; failed=1; }

# The entries of one subsection of KEYS: the tag line after each .TP, its font
# macro and quotes taken away, split at commas.
entries() {
  awk -v want="$1" '
    /^\.SH/ { in_keys = ($0 ~ /^\.SH "?KEYS"?$/); section = ""; next }
    in_keys && /^\.SS/ { section = $2; next }
    in_keys && section == want && tag { print; tag = 0; next }
    in_keys && section == want && /^\.TP/ { tag = 1 }' "$manual" |
    sed -e 's/^\.[A-Z]* //' -e 's/"//g' -e 's/\\-/-/g' | tr ',' '\n' |
    sed -e 's/^ *//' -e 's/ *$//' | grep -v '^$' || true
}

# --help's browsing keys: the first column of its key lines, split at "or".
help_keys() {
  "$quillbox" --help | sed -n '/^Keys/,/^Editing:/{p;/^Editing:/q}' | grep '^  ' |
    awk '{ print $1; if ($2 == "or") print $3 }'
}

# The three cards every run starts from; the third is marked for deletion.
card() { printf '%-50s%-1s%-5s%-50s%150s' "$1" "$2" "$3" "$4" ""; }
fixture() {
  rm -rf "$work/Tessary"
  mkdir "$work/Tessary"
  { card Pear ' ' FRUIT one; card apple ' ' FRUIT two; card Cherry X RED three; } >"$file"
  cp "$file" "$work/before"
}

# Runs the program on the fixture with the keys given (printf escapes).
run() {
  fixture
  status=0
  printf -- "$1" | "$quillbox" >"$work/screen" 2>"$work/err" || status=$?
  screen=$(cat "$work/screen")
  [ "$status" -eq 0 ] || fail "keys \"$1\": exit status $status: $(cat "$work/err")"
}
cards() { echo $(($(stat -c %s "$file") / 256)); }
# Field bytes of card n: offset within the record, width.
field() { dd if="$file" bs=1 skip=$((($1 - 1) * 256 + $2)) count="$3" status=none; }
heading() { field "$1" 0 50 | sed 's/ *$//'; }
mark() { field "$1" 50 1; }
row() { sed -n "${1}p" <<<"$screen"; }
shows() { grep -qF -- "$2" <<<"$(row "$1")" || fail "$3: row $1 is \"$(row "$1")\", not \"$2\""; }
after_edit=$'\n\n\n\n\n\n'  # Enter through all six fields

# What each browsing key does, by its upper-case form; $1 is the key itself.
browse() {
  local key=$1 what="the key $1"
  case "$key" in
    = | +)
      run "$key"
      shows 9 apple "$what"; shows 14 "2 of  3" "$what" ;;
    -)
      run "$key"
      shows 9 Cherry "$what (back from card 1 wraps to the last)"; shows 14 "3 of  3" "$what" ;;
    A | a)
      run "$key$after_edit"
      [ "$(cards)" -eq 4 ] || fail "$what: $(cards) cards, not 4"
      [ "$(field 4 0 256)" = "$(field 1 0 256)" ] || fail "$what: card 4 is not a copy of card 1"
      shows 14 "4 of" "$what" ;;
    C | c)
      run "$key"
      [ "$(field 1 0 256)" = "$(printf '%256s' '')" ] || fail "$what: card 1 is not blank"
      [ "$(heading 2)" = apple ] || fail "$what: card 2 moved" ;;
    E | e)
      run "${key}Plum$after_edit"
      [ "$(heading 1)" = Plum ] || fail "$what: card 1's heading is \"$(heading 1)\"" ;;
    L | l)
      run "$key"
      shows 2 "1 Pear" "$what"; shows 3 "2 apple" "$what"; shows 4 "3 Cherry" "$what" ;;
    M | m)
      run "$key"
      [ "$(mark 1)" = X ] || fail "$what: card 1 is not marked on disk"
      shows 14 DEL "$what" ;;
    P | p)
      run "$key"
      [ "$(cards)" -eq 2 ] || fail "$what: $(cards) cards, not 2"
      [ "$(heading 1),$(heading 2)" = "Pear,apple" ] || fail "$what: left $(heading 1),$(heading 2)"
      shows 14 "1 of  2" "$what" ;;
    Q | q)
      run "$key="
      shows 14 "1 of  3" "$what (a key after it was read)"
      cmp -s "$file" "$work/before" || fail "$what changed the card file" ;;
    R | r)
      run "-$key"
      [ "$(mark 3)" = " " ] || fail "$what: card 3 is still marked on disk" ;;
    S | s)
      run "$key="
      [ "$(heading 1),$(heading 2),$(heading 3)" = "apple,Cherry,Pear" ] ||
        fail "$what: sorted as $(heading 1),$(heading 2),$(heading 3)"
      [ "$(mark 2)" = X ] || fail "$what: Cherry lost its mark" ;;
    *) fail "the manual lists the key \"$key\", which this test does not know" ;;
  esac
}

# What each editing entry does, on card 1's heading "Pear".
edit() {
  local what="editing with $1"
  case "$1" in
    Enter)
      run "E\nX\n\n\n\n\n"
      [ "$(field 1 56 3)" = Xne ] || fail "$what: line 1 is \"$(field 1 56 3)\", not Xne" ;;
    Backspace)
      run "Eab\177$after_edit"
      [ "$(heading 1)" = "a ar" ] || fail "$what: heading \"$(heading 1)\", not \"a ar\"" ;;
    Left | Right)
      run "E\e[C\e[CZ\e[D\e[DY$after_edit"
      [ "$(heading 1)" = PYZr ] || fail "$what: heading \"$(heading 1)\", not PYZr" ;;
    "Any other key")
      run "Ea\t$after_edit"
      [ "$(field 1 0 4 | od -An -c | tr -s ' ')" = " a \t a r" ] ||
        fail "$what: heading starts $(field 1 0 4 | od -An -c)" ;;
    "Other extended keys")
      run "E\e[A$after_edit"
      [ "$(field 1 0 2 | od -An -tx1 | tr -d ' ')" = 0065 ] ||
        fail "$what: heading starts $(field 1 0 2 | od -An -tx1)" ;;
    *) fail "the manual lists the editing key \"$1\", which this test does not know" ;;
  esac
}

readarray -t browsing < <(entries Browsing)
readarray -t editing < <(entries Editing)
[ ${#browsing[@]} -gt 0 ] && [ ${#editing[@]} -gt 0 ] ||
  { echo "no Browsing or Editing entries in the KEYS section of $manual"; exit 1; }
for key in "${browsing[@]}"; do browse "$key"; done
for key in "${editing[@]}"; do edit "$key"; done

# The same browsing keys everywhere: letters in both cases in the manual,
# capitals in the README's key table.
table=$(help_keys | sort)
[ -n "$table" ] || { echo "--help lists no keys"; exit 1; }
both_cases=$( (echo "$table"; tr 'A-Z' 'a-z' <<<"$table") | sort -u)
in_manual=$(printf '%s\n' "${browsing[@]}" | sort -u)
[ "$in_manual" = "$both_cases" ] ||
  fail "the manual's browsing keys differ from --help's:" \
       "$(diff <(echo "$both_cases") <(echo "$in_manual") | grep '^[<>]' | tr '\n' ' ')"
in_readme=$(sed -n '/^## Keys/,/^## /p' "$readme" | grep '^| `' | cut -d'|' -f2 |
            grep -o '`[^`]*`' | tr -d '`' | sort -u)
[ "$in_readme" = "$(sort -u <<<"$table")" ] ||
  fail "the README's keys differ from --help's:" \
       "$(diff <(sort -u <<<"$table") <(echo "$in_readme") | grep '^[<>]' | tr '\n' ' ')"
exit $failed
