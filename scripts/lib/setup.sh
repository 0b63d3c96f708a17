# Shared set-up of scripts/test and scripts/demo: install what is missing, configure, build.
# Sourced, not run; expects $top to be the repository root.

skyrow_sudo() {
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# Installs the packages listed in the given files (scripts/packages.txt by default).
skyrow_install_packages() {
    local wanted=() missing=() pkg
    local lists=("$@")
    [ ${#lists[@]} -eq 0 ] && lists=("$top/scripts/packages.txt")
    mapfile -t wanted < <(sed -e 's/#.*//' -e 's/[[:space:]]//g' "${lists[@]}" | grep -v '^$')
    for pkg in "${wanted[@]}"; do
        dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    skyrow_sudo apt-get update -q
    skyrow_sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
}

# Configures the given folder; further arguments go to CMake.
skyrow_configure() {
    local build_dir=$1
    shift
    local launcher=()
    if command -v ccache >/dev/null 2>&1; then
        launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
    fi
    cmake -S "$top" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" "$@"
}

# Configures and builds into the given folder; further arguments go to CMake.
skyrow_build() {
    skyrow_configure "$@"
    cmake --build "$1" -j "${SKYROW_JOBS:-$(nproc)}"
}

# Configures the given folder and builds only the targets named after it.
skyrow_build_targets() {
    local build_dir=$1
    shift
    skyrow_configure "$build_dir"
    cmake --build "$build_dir" -j "${SKYROW_JOBS:-$(nproc)}" --target "$@"
}

# The build targets the demo runs: the two programs, the tools that make the
# card, its job and map, and those that show what was recorded.
skyrow_demo_targets() {
    echo skyrow relaybox schematables demojob mapframes pxdump qlmquery contactsheet
}

# Builds what the demo runs into the given folder. A folder that holds a
# build of another source tree (another clone) is used as it is: configuring
# it for this tree would fail, and building it would build that tree.
skyrow_build_demo() {
    local build_dir=$1 source
    source=$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$build_dir/CMakeCache.txt" 2> /dev/null || true)
    if [ -n "$source" ] && [ "$(realpath -m "$source")" != "$(realpath -m "$top")" ]; then
        echo "Using the programs of $build_dir as they are: a build of $source, not of this tree"
        return 0
    fi
    skyrow_build_targets "$build_dir" $(skyrow_demo_targets)
}
