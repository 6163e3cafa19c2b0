# shellcheck shell=sh
# The identities an install records and scripts/uninstall compares, sourced
# by both (scripts/record-install-files writes the file record;
# cmake/record_install_dirs.cmake writes the directory record in the same
# format as identity here).

# A path with its repeated and trailing slashes squeezed out, as the install
# and its records write it.
squeeze() {
    printf '%s\n' "$1" | sed 's|//*|/|g; s|\(.\)/$|\1|'
}

# A directory's: device, inode and birth time to the nanosecond.
identity() {
    stat -c %d:%i:%.9W -- "$1" 2>/dev/null
}

# A file's or a link's: its inode's identity as above, then a SHA-256 of
# what it holds (the content; a link's target). The inode tells a file
# deleted and made again at the name, perhaps with the same bytes (another
# package's copy of the header); the checksum tells a file rewritten in
# place (cp onto it, strip), which keeps its inode and birth time. Where the
# file system gives no birth time, stat prints 0 for it and the rest still
# holds. Anything but a regular file or a link has none.
file_identity() {
    id=$(identity "$1") || return 1
    if [ -L "$1" ]; then
        sum=$(printf '%s' "$(readlink -- "$1")" | sha256sum) || return 1
    elif [ -f "$1" ]; then
        sum=$(sha256sum <"$1") || return 1
    else
        return 1
    fi
    printf '%s:%s\n' "$id" "${sum%% *}"
}
