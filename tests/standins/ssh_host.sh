#!/bin/bash
# A stand-in for ssh to a remote host, named to GNU parallel by --ssh (and so
# also run by the rsync that parallel starts): it reads ssh's command line
# and runs the remote command as sshd would for a login, with a shell in the
# login folder and the login's own environment, but here on this machine,
# with no server and no network:
#
#   ssh_host.sh HOST [SSH OPTIONS] [USER@]NAME COMMAND...

#
# HOST is the folder of the stand-in host: HOST/home the login folder,
# HOST/tmp its temporary folder, HOST/environment the session's variables
# (NAME=VALUE, one a line: PATH and the like). Each command is first added to
# HOST/commands.log, one a line, as sshd gives it to the shell.
set -euo pipefail
host="$1"
shift
login=
user=
while [ $# -gt 0 ]; do
  case "$1" in
    --) shift; break ;;
    -l) user="$2"; shift 2 ;;
    # ssh's other options that take an argument; every other one is a flag.
    -[BbcDEeFIiJLmOopQRSWw]) shift 2 ;;
    -?*) shift ;;
    *)
      [ -z "$login" ] || break
      login="$1"
      shift
      ;;
  esac
done
if [ -z "$login" ] || [ $# -eq 0 ]; then
  echo "ssh_host: a host and a command are needed (there are no interactive sessions)" >&2
  exit 255
fi
# As ssh does, the command's words are joined by spaces into one line for
# the remote shell.
command="$*"
printf '%s\n' "$command" >>"$host/commands.log"
# The variables sshd sets for a session, beside the host's own; the login
# shell is /bin/sh.
case "$login" in *@*) user="${login%@*}" ;; esac
[ -n "$user" ] || user="$(id -un)"
mapfile -t environment <"$host/environment"
cd "$host/home"
exec env -i "${environment[@]}" HOME="$host/home" TMPDIR="$host/tmp" SHELL=/bin/sh USER="$user" LOGNAME="$user" \
  /bin/sh -c "$command"
