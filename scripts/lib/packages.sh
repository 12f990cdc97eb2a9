# Sourced by the set-up scripts. missing_packages NAME...: prints those of the
# named Debian packages that are not installed, separated by blanks, after a
# single dpkg query. Names dpkg has never heard of count as missing.
missing_packages() {
    dpkg-query -W -f='${Package} ${Status}\n' "$@" 2>/dev/null |
        awk -v want="$*" '
            $(NF - 1) == "ok" && $NF == "installed" { have[$1] = 1 }
            END {
                n = split(want, names, " ")
                for (i = 1; i <= n; i++) if (!(names[i] in have)) printf "%s ", names[i]
            }'
}

# The architectures that scripts/build-packages builds for by default and
# scripts/install-deps --package sets the machine up for; the environment may
# name fewer.
HOX_PACKAGE_ARCHES=${HOX_PACKAGE_ARCHES:-amd64 arm64 armhf}
