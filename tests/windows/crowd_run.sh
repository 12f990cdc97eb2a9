# The web server of hoxmondata.exe's service under Wine, on I/O completion
# ports, with crowds of 1,000 connections from Linux (bench/pages/lockout.py):
# clients that trickle a request a byte every 5 s, and kept-alive clients
# that ask every 10 s, while the owner asks for the page every 0.1 s on a new
# connection. Every one of the owner's tries must be answered 200; its
# latencies are printed (lockout.sh's table), not judged. Sourced by
# scripts/windows-test after the bridge run, whose helpers it uses.
#
# Environment: CROWD_SECONDS (how long the owner asks per crowd, default 20).

CROWD=CrowdTest
CROWD_SERVICE=HOXMonData_$CROWD
CROWD_SECONDS=${CROWD_SECONDS:-20}
"$BUILD/bin/hoxmonctl" settings set "$DIR/settings.dat" WebServerPort="$PORT" >/dev/null
rm -f "$DIR/hoxmondata.conf"

wine "$DIR/hoxmondata.exe" -install -silent -name "$CROWD" -comsvr "$COMSVR" \
    >>"$WORK/install.log" 2>>"$WORK/wine.log" &&
    installed=true || installed=false
check "install -name $CROWD" $installed
state=$(ctl start "$CROWD_SERVICE")
check "start $CROWD_SERVICE: $state" test "$state" = RUNNING
r=$(answer /)
check "the page before the crowds: $r" status_is 200

# The service's process on the Linux side, for its resident memory.
crowd_pid=$(pgrep -f -n "hoxmondata.exe.* -name $CROWD" || echo 0)
crowd_table="$WORK/crowd.txt"
printf '%-34s %-10s %6s %6s %6s %6s %6s %8s %8s %7s %8s %7s\n' crowd server tries "200" share \
    "503" failed "p99 ms" "max ms" "gap s" "log/s" "RSS MB" >"$crowd_table"
for crowd in "trickle 1000 0" "slow 1000 10"; do
    # shellcheck disable=SC2086
    python3 bench/pages/lockout.py "$PORT" "$crowd_pid" "$WORK/wine.log" "hoxmondata.exe" \
        $crowd "$CROWD_SECONDS" >>"$crowd_table" 2>>"$WORK/crowd.err" || true
done
cat "$crowd_table"
# Every try of the owner answered 200: no 503, no failure.
owner_always_answered() {
    python3 - "$crowd_table" <<'EOF'
import sys
rows = [line.split() for line in open(sys.argv[1]).read().splitlines()[1:]]
assert len(rows) == 2, rows
for row in rows:
    # The crowd's name has blanks: the columns are counted from the right.
    tries, answered, refused, failed = int(row[-10]), int(row[-9]), int(row[-7]), int(row[-6])
    assert tries > 0 and answered == tries and refused == 0 and failed == 0, row
EOF
}
check "1,000 trickling and 1,000 kept-alive clients: the owner was answered every time" \
    owner_always_answered

state=$(ctl stop "$CROWD_SERVICE")
check "stop $CROWD_SERVICE: $state" test "$state" = STOPPED
if [ "$state" != STOPPED ]; then
    # How long the stop took after all, for the failure's report.
    i=0
    until state=$(ctl state "$CROWD_SERVICE") && [ "${state%% *}" = STOPPED ] || [ $i -ge 60 ]; do
        sleep 1
        i=$((i + 1))
    done
    echo "     $CROWD_SERVICE: $state about $((20 + i)) s after the stop request"
fi
wine "$DIR/hoxmondata.exe" -uninstall -silent -name "$CROWD" >>"$WORK/install.log" \
    2>>"$WORK/wine.log" &&
    removed=true || removed=false
check "uninstall -name $CROWD" $removed
