cmake_minimum_required(VERSION 3.25)
# Fails unless DOCUMENT holds the whole of SOURCE, byte for byte: a document
# that shows a program in full shows the one the build compiles and runs.
#   -DDOCUMENT=README.md -DSOURCE=examples/minimal_agent.c
file(READ ${DOCUMENT} document)
file(READ ${SOURCE} source)
string(FIND "${document}" "${source}" at)
if(at EQUAL -1)
  message(FATAL_ERROR "${DOCUMENT} does not carry ${SOURCE} as it is: copy the file into it again")
endif()
message(STATUS "${DOCUMENT} carries ${SOURCE} as it is")
