# Sourced by cluster.sh and pgbouncer.sh: the user the tests' servers run
# as (owner) and as_owner, which runs a command as that user from a folder
# it may enter. Run as root, that is nobody:nogroup (initdb and pgbouncer
# refuse root, and nobody cannot enter the build tree); otherwise the
# caller itself.
if [ "$(id -u)" = 0 ]; then
  owner=nobody
  as_owner() { (cd /tmp && setpriv --reuid=nobody --regid=nogroup --clear-groups -- "$@"); }
else
  owner=$(id -un)
  as_owner() { (cd /tmp && "$@"); }
fi
