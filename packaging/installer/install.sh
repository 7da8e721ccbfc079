#!/bin/sh
# The per-user installer of Quorl. The self-extracting archive unpacks itself into a temporary
# folder and runs this script there, with the switches it was given:
#
#   /S       quiet: no output, no notification
#   /P       passive: a notification shows that an update is being installed, then how it ended
#   /UPDATE  the program is being updated: wait (up to a minute) for the running program to end;
#            without it a running program stops the installation at once
#   /R       start the program again afterwards (the old one, when the installation failed)
#
# It installs into ~/.local: the program's folder lib/quorl (the program and its web extension),
# replaced as a whole: the new tree is copied beside it and checked, then the two swap places in
# one rename; bin/quorl, the desktop entry and the icons follow, each replaced by a rename. The
# user's settings, session, profiles and webview data live in the XDG configuration and data
# folders and are never touched. A failure before the swap leaves the old installation as it was.
# Each step writes a line to install.log in the program's log folder.
set -u
# Installed files get the usual modes (folders 755, files 644, the program 755); the log is the
# user's alone.
umask 022

quiet=0 passive=0 update=0 restart=0
for arg in "$@"; do
  case "$arg" in
    /S|/s) quiet=1 ;;
    /P|/p) passive=1 ;;
    /UPDATE|/update) update=1 ;;
    /R|/r) restart=1 ;;
  esac
done

here=$(pwd)
payload="$here/payload"
case "${HOME:-}" in /*) ;; *) echo "quorl installer: HOME is not an absolute path" >&2; exit 1 ;; esac
prefix="$HOME/.local"
tree="$prefix/lib/quorl"
app_id=app.quorl.desktop
case "${XDG_DATA_HOME:-}" in /*) data_home=$XDG_DATA_HOME ;; *) data_home="$HOME/.local/share" ;; esac
log_dir="$data_home/$app_id/logs"
log_file="$log_dir/install.log"
mkdir -p "$data_home" 2>/dev/null
(umask 077 && mkdir -p "$log_dir" && touch "$log_file") 2>/dev/null
new="$prefix/lib/.quorl-new.$$"
note_id=""

log() {
  printf '%s UTC  %s\n' "$(date -u +%H:%M:%S.%3N)" "$1" >> "$log_file" 2>/dev/null
  if [ "$quiet" = 0 ] && [ "$passive" = 0 ]; then printf '%s\n' "$1"; fi
}

# A desktop notification in passive mode; later ones replace the first.
notify() {
  [ "$passive" = 1 ] && [ "$quiet" = 0 ] || return 0
  command -v notify-send >/dev/null 2>&1 || return 0
  if [ -n "$note_id" ]; then
    notify-send -a Quorl -i "$app_id" -r "$note_id" Quorl "$1" >/dev/null 2>&1 || true
  else
    note_id=$(notify-send -a Quorl -i "$app_id" -p Quorl "$1" 2>/dev/null) || note_id=""
  fi
}

start_program() {
  log "запуск Quorl"
  cd "$HOME" || true
  setsid -f "$tree/quorl" </dev/null || log "Quorl не запустился"
}

fail() {
  rm -rf "$new"
  log "ошибка: $1; прежняя установка осталась как была"
  notify "Не удалось установить обновление Quorl: $1"
  [ "$quiet" = 1 ] || [ "$passive" = 1 ] || echo "quorl installer: $1" >&2
  if [ "$restart" = 1 ] && [ -x "$tree/quorl" ]; then start_program; fi
  exit 1
}

# Processes of this user that run an installed copy of the program.
running_programs() {
  for p in /proc/[0-9]*; do
    [ -O "$p" ] || continue
    exe=$(readlink "$p/exe" 2>/dev/null) || continue
    case "$exe" in
      "$tree/quorl" | */lib/quorl/quorl) echo "${p#/proc/}" ;;
    esac
  done
}

# Swaps two paths in one step (renameat2 with RENAME_EXCHANGE); fails where that is not there.
exchange() {
  case "$(uname -m)" in
    x86_64) nr=316 ;;
    aarch64) nr=276 ;;
    *) return 1 ;;
  esac
  command -v perl >/dev/null 2>&1 || return 1
  perl -e 'exit(syscall($ARGV[2], -100, $ARGV[0], -100, $ARGV[1], 2) == 0 ? 0 : 1)' "$1" "$2" "$nr" 2>/dev/null
}

# Exec= of a desktop entry: quoted when the path holds a reserved character, then with the file
# format's own escaping of '\' and '%'.
desktop_exec() {
  plain=$(printf '%s' "$1" | tr -d ' \t\n"'"'"'\\><~|&;$*?#()`%=')
  if [ "$plain" = "$1" ]; then
    quoted=$1
  else
    quoted="\"$(printf '%s' "$1" | sed 's/[\\"`$]/\\&/g')\""
  fi
  printf '%s' "$quoted" | sed 's/\\/\\\\/g; s/%/%%/g'
}

# Puts a file in place by a rename, so that no reader ever sees half of it.
place() {
  mkdir -p "$(dirname "$2")" && cp "$1" "$2.new.$$" && chmod 644 "$2.new.$$" && mv -f "$2.new.$$" "$2"
}

# Started by the program's self-update: it had us unpacked into a private folder (our TMPDIR) and
# waits, before it quits, for a line on the descriptor named here. The line goes out first thing;
# when nobody reads it any more, the program gave up on us and still runs, so the installation
# is not wanted now. The user's own TMPDIR comes back for everything started from here on.
if [ -n "${QUORL_USER_TMPDIR+set}" ]; then
  if [ -n "$QUORL_USER_TMPDIR" ]; then TMPDIR=$QUORL_USER_TMPDIR && export TMPDIR; else unset TMPDIR; fi
  unset QUORL_USER_TMPDIR
fi
if [ -n "${QUORL_INSTALLER_READY_FD+set}" ]; then
  ready_fd=$QUORL_INSTALLER_READY_FD
  unset QUORL_INSTALLER_READY_FD
  case "$ready_fd" in
    [3-9]) ;;
    *) log "установщик запущен${*:+: $*}"; log "ошибка: неверный дескриптор QUORL_INSTALLER_READY_FD"; exit 1 ;;
  esac
  if ! (trap '' PIPE; eval "printf 'ready\n' >&$ready_fd") 2>/dev/null; then
    log "установщик запущен${*:+: $*}"
    log "программа больше не ждёт установщика; установка отменена"
    exit 1
  fi
  eval "exec $ready_fd>&-"
fi

log "установщик запущен${*:+: $*}"
notify "Устанавливается обновление Quorl…"
[ -x "$payload/lib/quorl/quorl" ] || fail "в установщике нет программы"

mkdir -p "$prefix/lib" || fail "не удалось создать $prefix/lib"
if command -v flock >/dev/null 2>&1; then
  exec 9>>"$prefix/lib/.quorl-install.lock"
  flock -w 120 9 || fail "идёт другая установка"
fi

if [ -n "$(running_programs)" ]; then
  [ "$update" = 1 ] || fail "Quorl запущен: закройте его и запустите установку снова"
  log "ожидание завершения Quorl"
  waited=0
  while [ -n "$(running_programs)" ]; do
    [ "$waited" -lt 600 ] || fail "Quorl не завершился за минуту"
    sleep 0.1
    waited=$((waited + 1))
  done
  log "Quorl завершён"
fi

rm -rf "$new"
cp -R "$payload/lib/quorl" "$new" || fail "не удалось скопировать файлы в $new"
chmod -R u=rwX,go=rX "$new" && chmod 755 "$new/quorl" || fail "не удалось задать права файлов"
log "новые файлы скопированы"
(cd "$new" && sha256sum --quiet --strict -c "$here/quorl.sha256") >/dev/null 2>&1 ||
  fail "скопированные файлы не совпадают с установщиком"
log "новые файлы проверены"

if [ -d "$tree" ]; then
  if exchange "$new" "$tree"; then
    rm -rf "$new"
  else
    old="$prefix/lib/.quorl-old.$$"
    mv "$tree" "$old" || fail "не удалось убрать прежнюю программу"
    if ! mv "$new" "$tree"; then
      mv "$old" "$tree"
      fail "не удалось поставить новую программу"
    fi
    rm -rf "$old"
  fi
else
  mv "$new" "$tree" || fail "не удалось поставить новую программу"
fi
log "программа заменена: $tree"

# From here on the new program is in place; what follows only makes it easy to start.
mkdir -p "$prefix/bin" && ln -sfn ../lib/quorl/quorl "$prefix/bin/.quorl.new.$$" &&
  mv -fT "$prefix/bin/.quorl.new.$$" "$prefix/bin/quorl" || log "команда $prefix/bin/quorl не обновлена"
entry="$prefix/share/applications/$app_id.desktop"
exec_value=$(desktop_exec "$prefix/bin/quorl")
mkdir -p "$prefix/share/applications" &&
  while IFS= read -r line; do
    case "$line" in
      Exec=*) printf 'Exec=%s\n' "$exec_value" ;;
      *) printf '%s\n' "$line" ;;
    esac
  done < "$payload/share/applications/$app_id.desktop" > "$entry.new.$$" &&
  chmod 644 "$entry.new.$$" && mv -f "$entry.new.$$" "$entry" || log "ярлык не обновлён"
(cd "$payload/share/icons" && find . -type f) | while IFS= read -r icon; do
  place "$payload/share/icons/$icon" "$prefix/share/icons/$icon" || log "значок $icon не обновлён"
done
touch "$prefix/share/icons/hicolor" 2>/dev/null
command -v update-desktop-database >/dev/null 2>&1 && update-desktop-database -q "$prefix/share/applications" 2>/dev/null
log "ярлык, значки и команда quorl обновлены"

log "установка завершена"
notify "Обновление Quorl установлено"
if [ "$restart" = 1 ]; then start_program; fi
exit 0
