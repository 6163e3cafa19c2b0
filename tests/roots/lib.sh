# shellcheck shell=sh
# The cache rule of every target root (tests/roots/*/build): a root is made
# into its own directory under build/roots and is taken as made while the
# key written into it last, when it was complete, is the key its builder
# computes now. The key is the checksum of every input the builder names:
# files (the builder itself, this file, its configuration fragments, package
# lists, the sources it unpacks) and words (package versions, a compiler
# line).
# A root with another key, or none, is removed and made again, so an
# interrupted build is never taken as made.
#   . "$source_dir/tests/roots/lib.sh"
#   key=$(root_key "$0" FILE... -- WORD...)
#   root_fresh DIR "$key" && exit 0
#   root_fresh_start DIR     (DIR removed and made empty)
#   ... build into DIR ...
#   root_made DIR "$key"

# root_key BUILDER FILE... [-- WORD...]: the key, one line.
root_key() {
    {
        for file in "$@"; do
            shift
            [ "$file" != -- ] || break
            printf 'file %s\n' "$file"
            if [ -f "$file" ]; then cksum <"$file"; else echo missing; fi
        done
        for word in "$@"; do printf 'word %s\n' "$word"; done
    } | cksum | cut -d' ' -f1
}

# root_fresh DIR KEY: true when DIR was made complete under KEY.
root_fresh() {
    [ -f "$1/.key" ] && [ "$(cat "$1/.key")" = "$2" ]
}

# root_fresh_start DIR: DIR, empty.
root_fresh_start() {
    rm -rf "$1"
    mkdir -p "$1"
}

# root_made DIR KEY: the last step of a builder.
root_made() {
    printf '%s\n' "$2" >"$1/.key"
}
