# shellcheck shell=sh
# A private apt: a sources list, state and cache of its own in one
# directory, so that neither the system's apt state nor its sources lists are
# touched and nothing is installed. Sourced by the scripts that fetch Debian
# packages or source packages for the build and the lanes. Each function
# returns non-zero on failure, with apt's output in the log it names;
# apt_failure LOG gives the line that says why.

# private_apt DIR LOG [SOURCES_LINE]: an apt configuration in DIR
# (DIR/apt.conf) with an empty package status (the candidates are the
# archive's, whatever this machine has installed), its index fetched. Its
# sources are SOURCES_LINE alone (a one-line "deb ..." entry), or without it
# the system's own sources read as deb-src, for source packages.
private_apt() {
    apt=$1
    rm -rf "$apt"
    mkdir -p "$apt/sources.list.d" "$apt/state/lists/partial" "$apt/cache/archives/partial"
    : >"$apt/state/status"
    # A source of the caller's own must answer in full; of the system's
    # sources, those that answer are enough.
    strict=""
    if [ $# -ge 3 ]; then
        printf '%s\n' "$3" >"$apt/sources.list"
        strict=--error-on=any
    else
        system_sources_as_deb_src "$apt"
    fi
    {
        echo "Dir::Etc::SourceList \"$apt/sources.list\";"
        echo "Dir::Etc::SourceParts \"$apt/sources.list.d\";"
        echo "Dir::State \"$apt/state\";"
        echo "Dir::State::status \"$apt/state/status\";"
        echo "Dir::Cache \"$apt/cache\";"
        echo "APT::Sandbox::User \"$(id -un)\";"
    } >"$apt/apt.conf"
    APT_CONFIG="$apt/apt.conf" timeout 300 apt-get -q ${strict:+"$strict"} update >"$2" 2>&1
}

# The system's sources lists, one-line and deb822 alike, as deb-src entries
# in DIR/sources.list and DIR/sources.list.d.
system_sources_as_deb_src() {
    for list in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
        [ -f "$list" ] && sed -n 's/^[[:space:]]*deb\(-src\)\{0,1\}[[:space:]]/deb-src /p' "$list"
    done | sort -u >"$1/sources.list"
    for sources in /etc/apt/sources.list.d/*.sources; do
        [ -f "$sources" ] || continue
        awk 'BEGIN { RS = ""; ORS = "\n\n" }
        {
            n = split($0, line, "\n"); wanted = 0; text = ""
            for (i = 1; i <= n; i++) {
                if (line[i] ~ /^Types:/) { wanted = line[i] ~ /[ \t]deb(-src)?([ \t]|$)/; line[i] = "Types: deb-src" }
                if (tolower(line[i]) ~ /^enabled:[ \t]*no/) { wanted = 0; break }
                text = text line[i] "\n"
            }
            if (wanted) print text
        }' "$sources" >"$1/sources.list.d/${sources##*/}"
    done
}

# apt_in DIR COMMAND ARGUMENTS...: apt-get or apt-cache under DIR's
# configuration.
apt_in() {
    apt=$1
    shift
    APT_CONFIG="$apt/apt.conf" "$@"
}

# fetch_source APT_DIR WORK PACKAGE[=VERSION]: the source package unpacked
# (Debian's patches applied) in WORK, apt's output in WORK/PACKAGE.log;
# prints the directory it made.
fetch_source() {
    set -- "$1" "$2" "$3" "${3%%=*}"
    (cd "$2" && APT_CONFIG="$1/apt.conf" timeout 600 apt-get -q source "$3" >"$2/$4.log" 2>&1) || return 1
    find "$2" -mindepth 1 -maxdepth 1 -type d -name "$4-*"
}

# apt_failure LOG: apt's first error line in LOG, else its last line.
apt_failure() {
    grep -m 1 '^E:' "$1" || tail -n 1 "$1"
}

# debian_archive: the Debian archive this machine's apt uses, as a URI: the
# entry of the system's sources (one-line or deb822 format alike, as apt
# reads them) whose release is Debian's own, or without release files yet,
# the first whose suite is a plain name (not -updates or -security). The
# $(...) are apt's format fields.
debian_archive() {
    # shellcheck disable=SC2016
    uri=$(apt-get indextargets 'Identifier: Packages' --format '$(REPO_URI) $(ORIGIN) $(LABEL)' |
        awk '$2 == "Debian" && $3 == "Debian" { print $1; exit }')
    # shellcheck disable=SC2016
    [ -n "$uri" ] || uri=$(apt-get indextargets --no-release-info 'Identifier: Packages' \
        --format '$(REPO_URI) $(RELEASE)' | awk '$2 !~ /[-\/]/ { print $1; exit }')
    printf '%s\n' "$uri"
}
