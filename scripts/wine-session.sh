#!/usr/bin/env bash
# wine-session.sh start|stop <build folder>
# The Windows build's tests run in a Wine prefix inside the build folder. A
# persistent wineserver, started and warmed *before* CTest, saves each test the
# 3 s a cold wineserver costs; started inside CTest it would hang the run.
set -euo pipefail
# A step that fails says which, instead of ending the test command silently.
trap 'echo "wine-session.sh: \"$BASH_COMMAND\" failed with $?" >&2' ERR
action=$1
build=$(cd "$2" && pwd)
export WINEPREFIX=$build/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="

case $action in
  start)
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
      wineboot -i >/dev/null 2>&1
      winecfg -v win10 >/dev/null 2>&1
      # A crashing test must fail, not wait on a crash dialog.
      wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1
      wineserver -w
    fi
    wineserver -p 2>/dev/null || true  # already running for this prefix is fine
    wine wineboot </dev/null >/dev/null 2>&1
    # A new prefix links the user's Desktop, Documents, Downloads, Music,
    # Pictures and Videos to the real home folder, and Wine does not show the
    # links as such: the guard would plant its traps in the home folder of
    # whoever runs it. Each link becomes an empty folder of the prefix's own,
    # on every start (after wineboot, which may lay the links again when it
    # updates the prefix). An older prefix with links is repaired the same way.
    for link in "$WINEPREFIX"/drive_c/users/*/{Desktop,Documents,Downloads,Music,Pictures,Videos}; do
      if [ -L "$link" ]; then
        rm "$link"
        mkdir "$link"
      fi
    done
    for folder in "$WINEPREFIX"/drive_c/users/*/{Desktop,Documents,Downloads,Music,Pictures,Videos}; do
      if [ -L "$folder" ]; then
        echo "wine-session.sh: $folder still leads to $(readlink "$folder"); refusing to run" >&2
        exit 1
      fi
    done
    # Wine's desktop process takes the standard error of the first program that
    # needs it and lives while any program uses the desktop: started by a test,
    # it would keep that test's output open and CTest waiting. The holder takes
    # the desktop first, with its output going nowhere, until the session stops.
    holder=$build/tests/support/quorv_desktop_holder.exe
    if [ -f "$holder" ]; then
      held=$WINEPREFIX/desktop-held
      rm -f "$held"
      setsid wine "$holder" "Z:$held" </dev/null >/dev/null 2>&1 &
      holder_pid=$!
      while [ ! -f "$held" ] && kill -0 "$holder_pid" 2>/dev/null; do sleep 0.1; done
      if [ ! -f "$held" ]; then
        echo "wine-session.sh: the desktop holder ended (no display?); a test that opens the desktop first may hold CTest until the desktop closes" >&2
      fi
    fi
    ;;
  stop)
    wineserver -k 2>/dev/null || true
    ;;
  *)
    echo "usage: $0 start|stop <build folder>" >&2
    exit 2
    ;;
esac
