#!/bin/sh
# Installs hoxmondata as the systemd service "HOXMonData" beside its data
# service "hoxmon-comsvr": the programs and the demo pages into
# /opt/hoxmondata, the units into /etc/systemd/system (HOXMonData.service as
# "hoxmondata -install" writes it), and the system user "hoxmon" that runs
# both. Run as root from the repository after a
# build. Existing pages, settings.dat, monitorlist.json and logs are kept.
set -eu

usage() {
    cat <<USAGE
Usage: packaging/install.sh [--build DIR] [--root DIR] [--no-start]

  --build DIR   the build directory holding bin/hoxmondata (default: build)
  --root DIR    install below DIR instead of / (for packaging); creates no user,
                changes no ownership and starts nothing
  --no-start    do not enable and start the services
  --help        this text
USAGE
}

repo=$(cd "$(dirname "$0")/.." && pwd)
build="$repo/build"
root=""
start=yes
while [ $# -gt 0 ]; do
    case "$1" in
        --build) [ $# -ge 2 ] || { usage >&2; exit 2; }; build=$2; shift 2 ;;
        --root) [ $# -ge 2 ] || { usage >&2; exit 2; }; root=$2; start=no; shift 2 ;;
        --no-start) start=no; shift ;;
        --help|-h) usage; exit 0 ;;
        *) echo "install.sh: unknown argument $1" >&2; usage >&2; exit 2 ;;
    esac
done

prefix="$root/opt/hoxmondata"
unitdir="$root/etc/systemd/system"
user=hoxmon

if [ ! -x "$build/bin/hoxmondata" ]; then
    echo "install.sh: $build/bin/hoxmondata is missing; build first (make build)" >&2
    exit 1
fi
if [ -z "$root" ] && [ "$(id -u)" -ne 0 ]; then
    echo "install.sh: run as root (or with --root DIR)" >&2
    exit 1
fi

# Ownership only applies to a real installation.
own() {
    [ -n "$root" ] || chown "$@"
}

if [ -z "$root" ] && ! getent passwd "$user" >/dev/null; then
    useradd --system --user-group --no-create-home --home-dir /opt/hoxmondata \
        --shell /usr/sbin/nologin --comment "HOX-Mon-Data service" "$user"
    echo "created the system user $user"
fi

# The service may create files here (its log directory) but, with the sticky
# bit, not remove or replace the programs, which belong to root.
mkdir -p "$prefix"
own "root:$user" "$prefix"
chmod 1775 "$prefix"

for program in hoxmondata hoxmon-comsvr hoxmonctl; do
    if [ -x "$build/bin/$program" ]; then
        install -m 0755 "$build/bin/$program" "$prefix/$program"
    fi
done

if [ -d "$prefix/www" ]; then
    echo "kept the existing pages in $prefix/www"
elif [ -d "$repo/www" ]; then
    cp -R "$repo/www" "$prefix/www"
    own -R "root:$user" "$prefix/www"
    chmod -R u=rwX,go=rX "$prefix/www"
fi

if [ ! -e "$prefix/monitorlist.json" ] && [ -f "$repo/demo/monitorlist.json" ]; then
    install -m 0644 "$repo/demo/monitorlist.json" "$prefix/monitorlist.json"
fi

if [ ! -e "$prefix/settings.dat" ] && [ -x "$prefix/hoxmonctl" ]; then
    "$prefix/hoxmonctl" settings set "$prefix/settings.dat" WebServerPort=8080 >/dev/null
    chmod 0644 "$prefix/settings.dat"
fi

mkdir -p "$prefix/Log"
own "$user:$user" "$prefix/Log"
chmod 0750 "$prefix/Log"

mkdir -p "$unitdir"
install -m 0644 "$repo/packaging/hoxmon-comsvr.service" "$unitdir/hoxmon-comsvr.service"
"$prefix/hoxmondata" -install -silent -dir /opt/hoxmondata -unitdir "$unitdir"
if [ -n "$root" ]; then
    # The unit names the program where it will run, not where it was staged.
    staged=$(cd "$prefix" && pwd -P)
    sed -i "s|$staged/|/opt/hoxmondata/|g" "$unitdir/HOXMonData.service"
fi
# Earlier installations named the unit hoxmondata.service.
if [ -f "$unitdir/hoxmondata.service" ]; then
    if [ "$start" = yes ] && [ -d /run/systemd/system ]; then
        systemctl disable --now hoxmondata || true
    fi
    rm -f "$unitdir/hoxmondata.service"
fi
echo "installed $prefix and the units HOXMonData.service, hoxmon-comsvr.service in $unitdir"

if [ "$start" = yes ]; then
    if [ -d /run/systemd/system ]; then
        systemctl daemon-reload
        systemctl enable --now hoxmon-comsvr HOXMonData
        echo "hoxmondata is running; follow its log with: journalctl -u HOXMonData -u hoxmon-comsvr -f"
        echo "without a boiler on Comport, add --simulate to ExecStart in $unitdir/hoxmon-comsvr.service"
    else
        echo "systemd is not running here; start them with: systemctl enable --now hoxmon-comsvr HOXMonData"
    fi
fi
