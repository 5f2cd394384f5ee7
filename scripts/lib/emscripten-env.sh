#!/bin/sh
# emscripten-env.sh COMMAND...: runs a command of Emscripten's (emcmake,
# or a build of a tree it configured) where emcc's JavaScript optimiser
# finds acorn, which Debian's node-acorn puts where only Debian's own node
# looks: a node from elsewhere is shown it.  The scripts and the tests'
# CMake both run Emscripten through this.
NODE_PATH=/usr/share/nodejs exec "$@"
