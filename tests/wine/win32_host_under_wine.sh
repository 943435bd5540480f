#!/usr/bin/env bash
# Cross-compiles the host's Win32 helpers with a small driver, the raw
# spooler jobs with another, and the host's resource script into Windows
# programs, and checks them under Wine.
#   win32_host_under_wine.sh <source root> <configured .rc> <version text>
# Skipped (exit 77) when the cross compiler or wine64 is missing. Wine runs
# in a temporary prefix of its own that is removed at the end; a user's
# prefix is never touched.
set -uo pipefail

source_root=$1
resource_script=$2
expected_version=$3

cxx=$(command -v x86_64-w64-mingw32-g++-posix || true)
windres=$(command -v x86_64-w64-mingw32-windres || true)
wine=$(command -v wine64 || true)
if [ -z "$wine" ] && [ -x /usr/lib/wine/wine64 ]; then
  wine=/usr/lib/wine/wine64
fi
wineserver=""
if [ -n "$wine" ]; then
  wineserver=${wine%/*}/wineserver
  [ -x "$wineserver" ] || wineserver=$(command -v wineserver || true)
fi
if [ -z "$cxx" ] || [ -z "$windres" ] || [ -z "$wine" ] || [ -z "$wineserver" ]; then
  echo "skipped: x86_64-w64-mingw32-g++-posix or wine64 not found"
  exit 77
fi

started=$(date +%s)
work=$(mktemp -d "${TMPDIR:-/tmp}/korvi-wine.XXXXXX")
export WINEPREFIX="$work/prefix" WINEDEBUG=-all WINEARCH=win64
# No Mono or Gecko installers (there is no network), no desktop menu entries.
export WINEDLLOVERRIDES="mscoree,mshtml,winemenubuilder.exe="
unset DISPLAY WAYLAND_DISPLAY
cleanup() {
  "$wineserver" -k >/dev/null 2>&1
  wait >/dev/null 2>&1
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' TERM INT HUP

# The prefix takes the longest to make and hardly uses the processor: make
# it while the programs compile. A persistent server keeps every later wine
# call from starting Wine's services again.
# The first wine call makes the prefix; making it with the null display
# driver already chosen lets windows be created without a display.
mkdir -p "$WINEPREFIX"
"$wineserver" -p
"$wine" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >"$work/wineboot.log" 2>&1 &
boot=$!

flags=(-std=c++20 -Wall -Wextra -Wpedantic -Werror -static -I"$source_root")
"$cxx" "${flags[@]}" -o "$work/driver.exe" \
  "$source_root/tests/wine/win32_host_driver.cpp" "$source_root/host/win32_host.cpp" \
  -lshell32 -ladvapi32 -ldwmapi -luser32 -lversion >"$work/driver.log" 2>&1 &
driver_build=$!
# The raw print jobs through the spooler, over the host's text conversions.
"$cxx" "${flags[@]}" -o "$work/spooler.exe" \
  "$source_root/tests/wine/windows_spooler_driver.cpp" "$source_root/app/services/thermal/windows_spooler.cpp" \
  "$source_root/host/win32_host.cpp" -lwinspool -lshell32 -ladvapi32 -ldwmapi -luser32 >"$work/spooler.log" 2>&1 &
spooler_build=$!
# A program carrying exactly the host's resources, under the host's name.
mkdir -p "$work/host"
printf 'int main() { return 0; }\n' >"$work/host/main.cpp"
if ! "$windres" -i "$resource_script" -o "$work/host/resources.o" >"$work/windres.log" 2>&1 ||
  ! "$cxx" -static -o "$work/host/korvi_pharma_management.exe" "$work/host/main.cpp" "$work/host/resources.o" \
    >>"$work/windres.log" 2>&1; then
  cat "$work/windres.log"
  echo "FAIL: the resource script does not build"
  exit 1
fi
if ! wait "$driver_build"; then
  cat "$work/driver.log"
  echo "FAIL: the driver does not build"
  exit 1
fi
if ! wait "$spooler_build"; then
  cat "$work/spooler.log"
  echo "FAIL: the spooler driver does not build"
  exit 1
fi
if ! wait "$boot"; then
  cat "$work/wineboot.log"
  echo "FAIL: wineboot could not make the prefix"
  exit 1
fi
echo "built and prefix ready after $(($(date +%s) - started)) s"

failures=0
expect() {
  local name=$1 wanted=$2 actual=$3
  if [ "$actual" == "$wanted" ]; then
    echo "ok: $name"
  else
    echo "FAIL: $name"
    echo "  wanted: ${wanted//$'\n'/ | }"
    echo "  actual: ${actual//$'\n'/ | }"
    failures=$((failures + 1))
  fi
}
# The driver's C runtime ends lines with CR LF.
driver() {
  local mode=$1
  shift
  KORVI_DRIVER_MODE=$mode "$wine" "$work/driver.exe" "$@" 2>/dev/null | tr -d '\r'
}
personalize='HKCU\Software\Microsoft\Windows\CurrentVersion\Themes\Personalize'

expect "two arguments, the second two words without quotes" \
  $'count=2\narg1=[one]\narg2=[two words]' "$(driver args one "two words")"
expect "no arguments give an empty list" 'count=0' "$(driver args)"
expect "an Arabic argument arrives as UTF-8" $'count=1\narg1=[صيدلية النور]' "$(driver args "صيدلية النور")"
expect "an unpaired surrogate on the command line becomes an empty text" \
  $'count=2\narg1=[]\narg2=[ok]' "$(driver surrogate)"
helpers=$(driver helpers)
expect "texts that are hard to convert" \
  "absent=[]
empty=[]
lone-high=[]
lone-low=[]
pair=[💊]
arabic=[صيدلية]
line-null=0
line-program-only=0
line-quoted-count=3
line-quoted1=[a \"b\"]
line-quoted2=[c\\\\]
line-quoted3=[d]" "$(grep -E '^(absent|empty|lone|pair|arabic|line)' <<<"$helpers")"
expect "the DPI table" \
  "dpi96=(10,10) 1440x900 min 1080x680
dpi120=(12,12) 1800x1125 min 1350x850
dpi144=(15,15) 2160x1350 min 1620x1020
dpi110=(11,11) 1650x1031 min 1237x779" "$(grep '^dpi' <<<"$helpers")"
# A real window needs Wine's null display driver to take effect in the new
# prefix; where it does not (no window is made), the check says so and the
# other checks still decide.
window=$(grep '^window' <<<"$helpers")
if [ -n "$window" ]; then
  expect "a real window gets the minimum size for its DPI, the theme leaves it whole" \
    $'window-dpi=96\nwindow-min=1080x680\nwindow-theme=applied' "$window"
else
  echo "not checked: no window could be made in this prefix"
fi
expect "the console attach without a console returns" 'console=none' "$(grep '^console' <<<"$helpers")"

"$wine" reg add "$personalize" /v AppsUseLightTheme /t REG_DWORD /d 0 /f >/dev/null 2>&1
expect "AppsUseLightTheme 0 reads dark" 'theme=dark' "$(driver theme)"
"$wine" reg add "$personalize" /v AppsUseLightTheme /t REG_DWORD /d 1 /f >/dev/null 2>&1
expect "AppsUseLightTheme 1 reads light" 'theme=light' "$(driver theme)"
"$wine" reg delete "$personalize" /v AppsUseLightTheme /f >/dev/null 2>&1
expect "a missing AppsUseLightTheme is unread" 'theme=unread' "$(driver theme)"

resources=$(driver resources "$work/host/korvi_pharma_management.exe")
expect "the resources read back" \
  "CompanyName=[com.korvi.pharma]
FileDescription=[korvi_pharma_management]
FileVersion=[$expected_version]
InternalName=[korvi_pharma_management]
OriginalFilename=[korvi_pharma_management.exe]
ProductName=[korvi_pharma_management]
ProductVersion=[$expected_version]
manifest-asInvoker=yes
manifest-PerMonitorV2=yes
manifest-windows10=yes
icon101-images=7" "$(grep -v '^LegalCopyright=' <<<"$resources")"
expect "the version block has a legal notice" 'yes' \
  "$(grep -q '^LegalCopyright=\[Copyright' <<<"$resources" && echo yes)"

# Whatever printers Wine reports, the list answers; a job for a printer that
# does not exist fails with Windows' code and sentence, never succeeds.
expect "raw jobs through the spooler" \
  "available=yes
list=ok names=text
arabic-wide-length=15
arabic-round-trip=same
invalid-utf8=refused
send-missing=failed code=1801 text=given
send-arabic-missing=failed code=1801 text=given
send-empty-name=failed code=1801 text=given
send-invalid-name=failed code=1801 text=given" \
  "$(WINEDEBUG=-all "$wine" "$work/spooler.exe" 2>/dev/null | tr -d '\r')"

echo "finished after $(($(date +%s) - started)) s"
if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
