#!/bin/sh
# The first process of the agent's own pid namespace, with /proc mounted for
# that namespace alone: starts the table's named processes, mounts a fixture
# over /proc/meminfo when given one, and becomes the agent.
#   tests/agent/in_namespace.sh MEMINFO LIST AGENT_PATH COMMAND...
# MEMINFO is a file or empty; LIST gets the named processes' pids; COMMAND
# runs with PATH set to AGENT_PATH.
set -eu
meminfo=$1
list=$2
agent_path=$3
shift 3
[ -z "$meminfo" ] || mount --bind "$meminfo" /proc/meminfo
python3 "$(dirname "$0")/named_processes.py" "$list"
PATH=$agent_path exec "$@"
