# Shared by the wine scripts: the wine environment of one prefix, headless and quiet.
# wine_env PREFIX: exports it.
wine_env() {
  case "$1" in
    /*) export WINEPREFIX="$1" ;;
    *) export WINEPREFIX="$PWD/$1" ;;  # wine takes only absolute paths
  esac
  export WINEARCH=win64
  # No debug channels, and no installers of optional runtimes (which would want a display).
  export WINEDEBUG="${QUARNEL_WINEDEBUG:--all}"
  export WINEDLLOVERRIDES="mscoree,mshtml=${WINEDLLOVERRIDES:+;$WINEDLLOVERRIDES}"
  unset DISPLAY WAYLAND_DISPLAY
  # The 64-bit loader itself, which skips the wrapper's hint about a missing 32-bit wine.
  if [ -x /usr/lib/wine/wine64 ]; then
    WINE=/usr/lib/wine/wine64
  elif command -v wine64 >/dev/null 2>&1; then
    WINE=wine64
  else
    WINE=wine
  fi
  if [ -x /usr/lib/wine/wineserver64 ]; then
    WINESERVER=/usr/lib/wine/wineserver64
  else
    WINESERVER=wineserver
  fi
  export WINESERVER
}

# wine_prefix_ready: whether the prefix has been set up.
wine_prefix_ready() { [ -f "$WINEPREFIX/system.reg" ] && [ -f "$WINEPREFIX/.quarnel-ready" ]; }

# wine_start PERSIST: starts a wine server for the prefix and one program, so that the server and
# wine's own background processes start here, with their output going nowhere, rather than from a
# test whose output pipe they would then keep open. Sets the prefix up on first use. PERSIST is
# wineserver's -p argument: empty for "until killed", or seconds after the last program.
wine_start() {
  mkdir -p "$WINEPREFIX"
  "$WINESERVER" -p"$1" </dev/null >/dev/null 2>&1 || true
  "$WINE" cmd /c exit </dev/null >/dev/null 2>&1
  if ! wine_prefix_ready; then
    # A crashing program ends with its exit code rather than waiting on a crash dialog.
    "$WINE" reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f \
      </dev/null >/dev/null 2>&1
    : >"$WINEPREFIX/.quarnel-ready"
  fi
}
