# shellcheck shell=sh
# The install drivers' make: a target of the source tree ($source_dir) built
# on the driver's own install tree in its scratch directory, so that its
# install manifests and directory record are no other test's; what the make
# that runs the suite passed on stays out. Sourced after lane_begin.
#   install_make TARGET VARIABLE=VALUE...   output in $install_log
#   made TARGET VARIABLE=VALUE...           the same; a failure ends the lane
install_log=$LANE_SCRATCH/make.log

# shellcheck disable=SC2154 # source_dir is the driver's
install_make() {
    env -u MAKEFLAGS -u MFLAGS -u MAKELEVEL make -s -C "$source_dir" INSTALL_BUILD="$LANE_SCRATCH/tree" JOBS=2 \
        "$@" >"$install_log" 2>&1
}

made() {
    install_make "$@" || lane_die "make $*: $(cat "$install_log")"
}
