#!/usr/bin/env bash
# Runs a Windows program under Wine, quietly and without a display:
#   tools/wine-run.sh PROGRAM.exe [ARGS...]
# The Wine prefix is $WINEPREFIX, or a private one under the temporary folder, created on
# first use with no graphics driver and with the PulseAudio sound driver.
set -euo pipefail
export WINEPREFIX=${WINEPREFIX:-${TMPDIR:-/tmp}/traklet-wine-$(id -u)}
export WINEDEBUG=${WINEDEBUG:--all}
# No Mono or Gecko installers at prefix creation; console programs need neither.
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
unset DISPLAY WAYLAND_DISPLAY

# Debian keeps the 64-bit loader in Wine's library folder, not on the PATH.
wine=""
for candidate in "$(command -v wine64 || true)" /usr/lib/wine/wine64 "$(command -v wine || true)"; do
    if [ -n "$candidate" ] && [ -x "$candidate" ]; then wine=$candidate; break; fi
done
if [ -z "$wine" ]; then
    echo "wine-run.sh: no Wine found (Debian packages wine, wine64)" >&2
    exit 127
fi

if [ ! -f "$WINEPREFIX/system.reg" ]; then
    mkdir -p "$WINEPREFIX"
    "$wine" wineboot -i >/dev/null 2>&1 || true
    "$wine" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1
    "$wine" reg add 'HKCU\Software\Wine\Drivers' /v Audio /d pulse /f >/dev/null 2>&1
    "${wine%/*}/wineserver" -w 2>/dev/null || wineserver -w 2>/dev/null || true
fi
exec "$wine" "$@"
