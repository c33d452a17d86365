# Sourced by the tests that read the window through the accessibility bus: a private folder for the
# session (XDG_RUNTIME_DIR and HOME), a private accessibility bus (at-spi-bus-launcher, inside the
# private D-Bus session the test wraps the script in), the sample service on the blogs given, and the
# index's page pattern. Sets `work`, `pids` and `address`; removes the folder at the end unless
# VELLUMO_KEEP_SESSION is set.
#   . private_session.sh <sample-service> <sample-blogs folder>
work=$(mktemp -d)
chmod 700 "$work"
export XDG_RUNTIME_DIR="$work" HOME="$work" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data"
pids=()
trap 'kill "${pids[@]}" 2>/dev/null; [ -n "${VELLUMO_KEEP_SESSION:-}" ] || rm -rf "$work"' EXIT
/usr/libexec/at-spi-bus-launcher --launch-immediately >/dev/null 2>&1 &
pids+=($!)
"$1" --port 0 --blogs "$2" >"$work/service.log" 2>&1 &
pids+=($!)
for _ in $(seq 50); do grep -q listening "$work/service.log" && break; sleep 0.1; done
address=$(sed -n 's/.*listening on //p' "$work/service.log")
printf '<html><body>\r\n$ORVANTA-CONTENT$\r\n</body></html>\r\n' >"$work/page-pattern.html"
