# hoxmon-comsvr.exe as a Windows service on a COM port that is a
# pseudo-terminal, whose far end plays the boiler (serial_line.py writes real
# value frames), and hoxmondata.exe's service of the same instance after it:
# an unknown COM port, the values served and logged, the port vanishing and
# coming back, the cancel command on stop, the dependency between the two
# services added and removed. Sourced by scripts/windows-test after its
# service run, whose helpers (check, ctl, fetch, answer) and prefix it uses.

BRIDGE=BridgeTest
BRIDGE_SERVICE=HOXMonComSvr_$BRIDGE
DATA_SERVICE=HOXMonData_$BRIDGE
BRIDGE_ADDR=127.0.0.1:$((PORT + 2))
BOILER="$WORK/boiler"
mkdir -p "$BOILER"
cp "$BUILD_WIN/bin/hoxmon-comsvr.exe" "$DIR/"
rm -f "$DIR/settings.dat" "$DIR/hoxmondata.conf"
"$BUILD/bin/hoxmonctl" settings set "$DIR/settings.dat" WebServerPort="$PORT" \
    MonitorListe=12,13 Comport=COM9 >/dev/null

# The service's log lines so far, one a line.
service_log() {
    tr -d '\r' <"$WORK/wine.log" | sed -n 's/.*trace:eventlog:ReportEventW L"\(.*\)"$/\1/p'
}
logged() { [ "$(service_log | grep -c -F -- "$1")" -ge "${2:-1}" ]; }
logged_once() { [ "$(service_log | grep -c -F -- "$1")" -eq 1 ]; }
await_log() {
    i=0
    until logged "$1" || [ $i -ge 100 ]; do
        sleep 0.1
        i=$((i + 1))
    done
}
registry_value() {
    wine reg query "HKLM\\SYSTEM\\CurrentControlSet\\Services\\$1" /v "$2" 2>>"$WORK/wine.log" |
        tr -d '\r' | sed -n "s/^ *$2 *REG_[A-Z_]* *//p"
}
bridge_fetch() {
    curl -s -m 10 -o "$WORK/bridge.json" -w '%{http_code}' "http://$BRIDGE_ADDR/" || true
}
# The bridge's document has these values ("12=61.5 13=140.2").
bridge_has() {
    python3 - "$WORK/bridge.json" "$@" <<'EOF'
import json, sys
data = {d["Index"]: d["Wert"] for d in json.load(open(sys.argv[1]))["Data"]}
for item in sys.argv[2:]:
    index, value = item.split("=")
    assert abs(data.get(int(index), -1) - float(value)) < 1e-6, data
EOF
}

help=$(wine "$DIR/hoxmon-comsvr.exe" --help 2>>"$WORK/wine.log" | tr -d '\r')
check "hoxmon-comsvr.exe --help names -install and COM ports" \
    eval 'echo "$help" | grep -q "^  -install " && echo "$help" | grep -q "COM3"'

# Installed first: hoxmondata's service, installed after it, depends on it.
wine "$DIR/hoxmon-comsvr.exe" -install -silent -name "$BRIDGE" --listen "$BRIDGE_ADDR" \
    --retry 0.5 >>"$WORK/install.log" 2>>"$WORK/wine.log" &&
    installed=true || installed=false
check "hoxmon-comsvr -install -name $BRIDGE" $installed
image_path=$(registry_value "$BRIDGE_SERVICE" ImagePath)
want_path="\"$WINDIR\\hoxmon-comsvr.exe\" -name $BRIDGE --listen $BRIDGE_ADDR --retry 0.5"
check "bridge ImagePath carries -name and its options: $image_path" \
    test "$image_path" = "$want_path"

# Comport names a port that does not exist: one log line, and the document
# is served without values while the bridge tries again.
state=$(ctl start "$BRIDGE_SERVICE")
check "bridge start: $state" test "$state" = RUNNING
await_log "COM9: no such port"
sleep 2
check "unknown COM9: one log line over several tries" logged_once \
    "hoxmon-comsvr: COM9: no such port (not plugged in, or another name); trying again every 0.5 s"
r=$(bridge_fetch)
check "unknown COM9: GET / answers, without values ($r $(cat "$WORK/bridge.json"))" \
    eval '[ "$r" = 200 ] && bridge_has'
state=$(ctl stop "$BRIDGE_SERVICE")
check "bridge stop: $state" test "$state" = STOPPED

# The boiler on COM5.
"$BUILD/bin/hoxmonctl" settings set "$DIR/settings.dat" Comport=COM5 >/dev/null
python3 tests/windows/serial_line.py "$WINEPREFIX/dosdevices/com5" "$BOILER" boiler \
    12=61.5 13=140.2 &
BOILER_LINE=$!
LINES="$LINES $BOILER_LINE"

wine "$DIR/hoxmondata.exe" -install -name "$BRIDGE" -comsvr "$BRIDGE_ADDR" \
    >"$WORK/install-data.log" 2>>"$WORK/wine.log" &&
    installed=true || installed=false
check "hoxmondata -install -name $BRIDGE: $(tr -d '\r' <"$WORK/install-data.log" | sed -n 2p)" \
    eval '$installed && grep -q "$DATA_SERVICE starts after $BRIDGE_SERVICE" "$WORK/install-data.log"'
depends=$(registry_value "$DATA_SERVICE" DependOnService)
check "$DATA_SERVICE depends on $BRIDGE_SERVICE: $depends" test "$depends" = "$BRIDGE_SERVICE"

# Windows starts the bridge first on its own (as a dependency, and at boot);
# Wine's manager starts neither dependencies nor services at boot by their
# order, so here both are started in that order.
state=$(ctl start "$BRIDGE_SERVICE")
check "bridge start on COM5: $state" test "$state" = RUNNING
state=$(ctl start "$DATA_SERVICE")
check "hoxmondata start: $state" test "$state" = RUNNING

await_log "receiving frames from COM5"
i=0
until { [ "$(bridge_fetch)" = 200 ] && bridge_has 12=61.5 13=140.2 2>/dev/null; } || [ $i -ge 50 ]; do
    sleep 0.2
    i=$((i + 1))
done
check "the bridge serves the boiler's values ($(cat "$WORK/bridge.json"))" \
    bridge_has 12=61.5 13=140.2
check "the boiler got the subscription" eval 'head -c 3 "$BOILER/received" | grep -q "{MC"'

# hoxmondata's first poll comes ten seconds after its start: monitor 12's
# value shows, and today's day file holds it.
polled_bridge() {
    fetch "/values.hox?Format=json&Monitor=12-13" >/dev/null
    python3 - "$WORK/body" <<'EOF' 2>/dev/null
import json, sys
data = [m["Wert"] for m in json.load(open(sys.argv[1]))["Data"]]
assert data == [61.5, 140.2], data
EOF
}
i=0
until polled_bridge || [ $i -ge 100 ]; do
    sleep 0.2
    i=$((i + 1))
done
check "hoxmondata polled the bridge: $(head -c 200 "$WORK/body")" polled_bridge
# The day file holds the value times the monitor's factor (0.1).
logged_value() {
    fetch "/api/history?Monitor=12&Format=csv" >/dev/null
    tr -d '\r' <"$WORK/body" | grep -q ',6\.15$'
}
i=0
until logged_value || [ $i -ge 50 ]; do
    sleep 0.2
    i=$((i + 1))
done
check "hoxmondata logged 61.5 x 0.1 for monitor 12 (history: $(tr -d '\r' <"$WORK/body" | tail -n 1))" \
    logged_value

# The adapter pulled: one line for the failure, one while it stays away, the
# document still served; plugged back, one line.
touch "$BOILER/unplug"
await_log "COM5: no such port"
sleep 2
check "unplugged: one line for the failure" logged_once \
    "hoxmon-comsvr: COM5: the device went away; reopening it"
check "unplugged: one line while it stays away" logged_once \
    "hoxmon-comsvr: COM5: no such port (not plugged in, or another name); trying again every 0.5 s"
r=$(bridge_fetch)
check "unplugged: GET / still answers ($r)" test "$r" = 200
rm -f "$BOILER/unplug"
await_log "receiving frames again from COM5"
check "plugged back: one line" logged_once "hoxmon-comsvr: receiving frames again from COM5"

state=$(ctl stop "$DATA_SERVICE")
check "hoxmondata stop: $state" test "$state" = STOPPED
state=$(ctl stop "$BRIDGE_SERVICE")
check "bridge stop: $state" test "$state" = STOPPED
check "the boiler got the cancel command last" \
    eval 'tail -c 6 "$BOILER/received" | od -An -c | tr -d " \n" | grep -q "{ME\\\\0\\\\0}"'
kill "$BOILER_LINE" && wait "$BOILER_LINE" || true

wine "$DIR/hoxmon-comsvr.exe" -uninstall -name "$BRIDGE" >"$WORK/uninstall-bridge.log" \
    2>>"$WORK/wine.log" &&
    removed=true || removed=false
check "hoxmon-comsvr -uninstall: $(tr -d '\r' <"$WORK/uninstall-bridge.log" | head -n 1)" \
    eval '$removed && grep -q "$DATA_SERVICE no longer starts after $BRIDGE_SERVICE" "$WORK/uninstall-bridge.log"'
depends=$(registry_value "$DATA_SERVICE" DependOnService)
check "$DATA_SERVICE depends on nothing now: '$depends'" test -z "$depends"
wine "$DIR/hoxmondata.exe" -uninstall -silent -name "$BRIDGE" >>"$WORK/install.log" \
    2>>"$WORK/wine.log" &&
    removed=true || removed=false
check "hoxmondata -uninstall -name $BRIDGE" $removed
