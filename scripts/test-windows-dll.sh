#!/usr/bin/env bash
# Checks the cross-built Kalvex.dll in the folder $1 (its exports, imports and version
# resource) and runs its Windows test program under Wine. Exits 77, which ctest reports as
# skipped, when this machine can build or run neither.
set -euo pipefail

build=${1:?usage: test-windows-dll.sh BUILD-FOLDER}
dll=$build/Kalvex.dll
test_program=$build/kalvex_dll_test.exe

skip() { echo "SKIPPED: $*"; exit 77; }
fail() { echo "FAILED: $*"; exit 1; }

if [ ! -f "$dll" ] || [ ! -f "$test_program" ]; then
  command -v i686-w64-mingw32-g++-posix >/dev/null ||
    skip "no mingw-w64 cross compiler for 32-bit Windows here; scripts/setup.sh installs it"
  fail "Kalvex.dll or its test program is missing from $build"
fi

listing=$(i686-w64-mingw32-objdump -p "$dll")

# Exactly five exports, undecorated, each with its ordinal. objdump counts the name table's
# ordinals from the ordinal base.
base=$(sed -n 's/^Ordinal Base[[:space:]]*//p' <<<"$listing")
exports=$(sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/s/^[[:space:]]*\[ *\([0-9]*\)\] \(.*\)$/\1 \2/p' <<<"$listing" |
  while read -r index name; do echo "$((index + base)) $name"; done | sort -n)
expected=$'1 ChangeMX\n2 Exe2Swf\n3 ExPic\n4 ChangeForm\n5 ExSound'
[ "$exports" = "$expected" ] || fail "exports are"$'\n'"$exports"$'\n'"expected"$'\n'"$expected"
addresses=$(grep -c '+base\[' <<<"$listing" || true)
[ "$addresses" -eq 5 ] || fail "the export address table has $addresses entries, expected 5"
echo "exports: ${exports//$'\n'/, }"

# Nothing but the system's own DLLs: run time and zlib are linked in.
imports=$(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$listing")
for name in $imports; do
  case ${name,,} in
    kernel32.dll | msvcrt.dll | user32.dll | advapi32.dll) ;;
    *) fail "Kalvex.dll imports $name, which Windows does not ship" ;;
  esac
done
echo "imports: ${imports//$'\n'/, }"

# The version resource: file version 1.1.0.0 and the description in UTF-16.
description="Flash影片资源提取函数库"
resource=$(i686-w64-mingw32-windres -i "$dll" -O rc)
grep -q '^ FILEVERSION 1, 1, 0, 0$' <<<"$resource" || fail "the file version is not 1.1.0.0"
grep -q 'VALUE "FileVersion", "1.1.0.0"' <<<"$resource" || fail "the FileVersion text is not 1.1.0.0"
hex() { od -An -tx1 -v | tr -d ' \n'; }
i686-w64-mingw32-windres -i "$dll" -O res -o "$build/Kalvex.res"
resource_bytes=$(hex <"$build/Kalvex.res")
description_utf16=$(printf '%s' "$description" | iconv -f UTF-8 -t UTF-16LE | hex)
[[ $resource_bytes == *"$description_utf16"* ]] || fail "the version resource lacks the description \"$description\""
echo "version resource: 1.1.0.0, \"$description\""

command -v wine >/dev/null || skip "Wine is not installed; scripts/setup.sh installs wine and wine32"
# Wine takes its ANSI code page from the locale: zh_CN gives 936.
locale -a 2>/dev/null | grep -qix 'zh_CN.utf8' ||
  skip "no zh_CN.UTF-8 locale for Wine's code page 936; scripts/setup.sh generates it"
export LC_ALL=zh_CN.UTF-8 WINEDEBUG=-all WINEPREFIX=$build/wineprefix WINEDLLOVERRIDES="mscoree,mshtml="
wine cmd /c exit >/dev/null 2>&1 || skip "32-bit Wine cannot start here (wine32 and the i386 architecture)"

status=0
wine "$test_program" || status=$?
wineserver -w
exit "$status"
