# shellcheck shell=sh
# Debian source packages through a private apt: the system's own sources
# read as deb-src, with a state and cache of its own, so that neither the
# system's apt state nor its sources lists are touched. Sourced by the
# scripts that build programs from Debian's sources; the caller defines
# die MESSAGE.

# private_apt DIR LOG: an apt configuration in DIR (DIR/apt.conf) and its
# index, fetched; apt-get's output goes to LOG.
private_apt() {
    apt=$1
    rm -rf "$apt"
    mkdir -p "$apt/sources.list.d" "$apt/state/lists/partial" "$apt/cache/archives/partial"
    for list in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
        [ -f "$list" ] && sed -n 's/^[[:space:]]*deb\(-src\)\{0,1\}[[:space:]]/deb-src /p' "$list"
    done | sort -u >"$apt/sources.list"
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
        }' "$sources" >"$apt/sources.list.d/${sources##*/}"
    done
    {
        echo "Dir::Etc::SourceList \"$apt/sources.list\";"
        echo "Dir::Etc::SourceParts \"$apt/sources.list.d\";"
        echo "Dir::State \"$apt/state\";"
        echo "Dir::Cache \"$apt/cache\";"
        [ "$(id -u)" -ne 0 ] || echo 'APT::Sandbox::User "root";'
    } >"$apt/apt.conf"
    APT_CONFIG="$apt/apt.conf" apt-get -q update >"$2" 2>&1 ||
        die "apt-get update of the deb-src sources failed: $(grep -m 1 '^E:' "$2" || tail -n 1 "$2")"
}

# fetch_source APT_DIR WORK PACKAGE[=VERSION]: the source package unpacked
# (Debian's patches applied) in WORK; prints the directory it made.
fetch_source() {
    set -- "$1" "$2" "$3" "${3%%=*}"
    (cd "$2" && APT_CONFIG="$1/apt.conf" apt-get -q source "$3" >"$2/$4.log" 2>&1) ||
        die "the $3 source package cannot be had: $(grep -m 1 '^E:' "$2/$4.log" || tail -n 1 "$2/$4.log")"
    find "$2" -mindepth 1 -maxdepth 1 -type d -name "$4-*"
}
