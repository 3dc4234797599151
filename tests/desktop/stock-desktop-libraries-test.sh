#!/usr/bin/env bash
# Checks that every library a program needs (its NEEDED entries and its
# program interpreter) is installed by a stock Debian desktop, so a book starts
# there without the reader installing anything.
#
# For each release it keeps a private apt root (its own sources list, state,
# cache and an empty dpkg status) and asks apt what installing the desktop task
# from nothing would install. The machine's own apt state is never touched. The
# archive's Contents index says which package ships each library; the library
# counts as provided when that package is in the desktop's set.
#
# Usage: stock-desktop-libraries-test.sh [options] BINARY...
#   --cache DIR         where the apt roots live (reused for a day)
#   --release NAME      a Debian release by code name (repeatable;
#                       default: bookworm and trixie)
#   --task PACKAGE      the desktop task (default: task-gnome-desktop)
#   --needed-from FILE  check the library names in FILE, one a line, instead
#                       of reading them from binaries
# Exit status: 0 all provided, 1 some library missing, 2 the check could not
# be made (bad usage, mirror unreachable, an index that does not verify).
# QUIRE_DEBIAN_MIRROR overrides the mirror found in the machine's sources.
set -euo pipefail

usage() {
    sed -n '/^# Usage:/,/^# QUIRE_DEBIAN_MIRROR/s/^# \{0,1\}//p' "$0" >&2
    exit 2
}

cannot_check() {
    echo "ERROR: $*" >&2
    exit 2
}

cache=${XDG_CACHE_HOME:-${HOME:-/tmp}/.cache}/quire-stock-desktops
releases=()
task="task-gnome-desktop"
needed_file=""
binaries=()
while [ $# -gt 0 ]; do
    case $1 in
    --cache) [ $# -ge 2 ] || usage; cache=$2; shift 2 ;;
    --release) [ $# -ge 2 ] || usage; releases+=("$2"); shift 2 ;;
    --task) [ $# -ge 2 ] || usage; task=$2; shift 2 ;;
    --needed-from) [ $# -ge 2 ] || usage; needed_file=$2; shift 2 ;;
    -h | --help) usage ;;
    -*) echo "unknown option: $1" >&2; usage ;;
    *) binaries+=("$1"); shift ;;
    esac
done
[ ${#releases[@]} -gt 0 ] || releases=(bookworm trixie)
if [ -n "$needed_file" ]; then
    [ ${#binaries[@]} -eq 0 ] || cannot_check "give either --needed-from or binaries, not both"
    [ -r "$needed_file" ] || cannot_check "cannot read the library list $needed_file"
else
    [ ${#binaries[@]} -gt 0 ] || usage
fi

release_title() {
    case $1 in
    bookworm) echo "Debian 12 ($1)" ;;
    trixie) echo "Debian 13 ($1)" ;;
    forky) echo "Debian 14 ($1)" ;;
    *) echo "Debian $1" ;;
    esac
}

architecture=$(dpkg --print-architecture)
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH 2> /dev/null || gcc -print-multiarch)

# The Debian mirror this machine installs from (one-line or deb822 sources);
# deb.debian.org when none is configured.
machine_mirror() {
    local sources=(/etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources)
    local existing=()
    local file
    for file in "${sources[@]}"; do
        [ -f "$file" ] && existing+=("$file")
    done
    [ ${#existing[@]} -gt 0 ] || return 0
    awk '
        /^[[:space:]]*#/ { next }
        /^URIs:/ { for (i = 2; i <= NF; i++) print $i; next }
        $1 == "deb" { for (i = 2; i <= NF; i++) if ($i ~ /^[a-z+]+:\/\//) { print $i; break } }
    ' "${existing[@]}" | grep -E '^[a-z+]+://[^ ]*/debian/?$' | head -n 1
}
mirror=${QUIRE_DEBIAN_MIRROR:-$(machine_mirror)}
mirror=${mirror:-http://deb.debian.org/debian}
mirror=${mirror%/}
keyring=/usr/share/keyrings/debian-archive-keyring.gpg
[ -r "$keyring" ] || cannot_check "no Debian archive keyring at $keyring (package debian-archive-keyring)"

# What to look for: "soname<TAB>who needs it", and the program interpreter as
# a path.
wanted=$(mktemp /tmp/quire-stock-desktop-XXXXXX)
trap 'rm -f "$wanted" "$wanted".*' EXIT
if [ -n "$needed_file" ]; then
    grep -v -e '^[[:space:]]*$' -e '^#' "$needed_file" | sed "s|\$|\t$(basename "$needed_file")|" >> "$wanted"
else
    for binary in "${binaries[@]}"; do
        [ -f "$binary" ] || cannot_check "no program at $binary (build it first)"
        dynamic=$(LC_ALL=C readelf -d "$binary" 2>&1) || cannot_check "readelf cannot read $binary: $dynamic"
        sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p' <<< "$dynamic" | sed "s|\$|\t$(basename "$binary")|" >> "$wanted"
        LC_ALL=C readelf -l "$binary" | sed -n 's/.*Requesting program interpreter: \(.*\)\]$/\1/p' \
            | sed "s|\$|\t$(basename "$binary")|" >> "$wanted"
    done
fi
[ -s "$wanted" ] || cannot_check "no libraries to check: the programs are static or the list is empty"

mkdir -p "$cache"
exec 9> "$cache/lock"
# Tests sharing the cache take turns; apt would refuse a second update anyway.
flock 9

# Writes the private apt configuration of a release's root.
write_apt_root() {
    local root=$1 release=$2
    mkdir -p "$root"/etc/{apt.conf.d,preferences.d,sources.list.d,trusted.gpg.d} \
        "$root"/state/lists/partial "$root"/cache/archives/partial "$root"/log
    [ -f "$root/state/status" ] || : > "$root/state/status"
    echo "deb [arch=$architecture signed-by=$keyring] $mirror $release main" > "$root/etc/sources.list"
    # Every folder apt reads is the root's own, so nothing of the machine's apt
    # setup (its sources, pinning, keys, added targets) leaks in.
    cat > "$root/apt.conf" << EOF
Dir::State "$root/state";
Dir::State::status "$root/state/status";
Dir::Cache "$root/cache";
Dir::Log "$root/log";
Dir::Etc "$root/etc";
Dir::Etc::main "/dev/null";
Dir::Etc::parts "$root/etc/apt.conf.d";
Dir::Etc::sourcelist "$root/etc/sources.list";
Dir::Etc::sourceparts "$root/etc/sources.list.d";
Dir::Etc::preferences "$root/etc/preferences";
Dir::Etc::preferencesparts "$root/etc/preferences.d";
Dir::Etc::trusted "$root/etc/trusted.gpg";
Dir::Etc::trustedparts "$root/etc/trusted.gpg.d";
APT::Architecture "$architecture";
APT::Architectures { "$architecture"; };
APT::Install-Recommends "true";
Acquire::Languages "none";
// The root lives in the build folder, which apt's own download user may not
// reach: downloads run as whoever runs the test.
APT::Sandbox::User "$(id -un)";
EOF
}

# Brings a root's package lists up to date, at most once a day.
update_apt_root() {
    local root=$1 release=$2
    if [ -n "$(find "$root/updated" -mmin -1440 2> /dev/null)" ]; then
        return 0
    fi
    local output
    if ! output=$(APT_CONFIG=$root/apt.conf apt-get update --error-on=any 2>&1); then
        echo "$output" >&2
        if grep -q NO_PUBKEY <<< "$output"; then
            cannot_check "$keyring holds no key that signs $(release_title "$release");" \
                "an up-to-date debian-archive-keyring has them"
        fi
        cannot_check "apt-get update of $(release_title "$release") from $mirror failed (is the mirror reachable?)"
    fi
    rm -f "$root"/contents-* "$root"/desktop-*
    touch "$root/updated"
}

# The release file apt fetched and verified.
verified_release_file() {
    local root=$1 release=$2
    local candidates=("$root"/state/lists/*_dists_"${release}"_InRelease "$root"/state/lists/*_dists_"${release}"_Release)
    local file
    for file in "${candidates[@]}"; do
        [ -f "$file" ] && { echo "$file"; return 0; }
    done
    cannot_check "apt kept no release file for $(release_title "$release") in $root/state/lists"
}

# The path of the root's Contents index of main for this architecture,
# downloading it if needed. apt-helper checks it against the SHA256 sum in the
# verified release file, through the by-hash path first (which a mirror in the
# middle of a sync still serves) and then the plain one.
contents_index() {
    local root=$1 release=$2
    local key="main/Contents-$architecture.gz"
    local sum
    sum=$(awk -v key="$key" '
        /^SHA256:/ { in_sums = 1; next }
        /^[^ ]/ { in_sums = 0 }
        in_sums && $3 == key { print $1; exit }
    ' "$(verified_release_file "$root" "$release")")
    [ -n "$sum" ] || cannot_check "the release file of $(release_title "$release") lists no $key"
    local verified=$root/contents-$sum.gz
    local unverified=$root/contents-unverified.gz
    if [ -f "$verified" ]; then
        echo "$verified"
        return 0
    fi
    local base=$mirror/dists/$release
    local uri
    # Until the next update, a mirror that failed the check is not asked again.
    if [ ! -f "$unverified" ]; then
        for uri in "$base/main/by-hash/SHA256/$sum" "$base/$key"; do
            if APT_CONFIG=$root/apt.conf /usr/lib/apt/apt-helper download-file "$uri" "$verified.part" "SHA256:$sum" \
                > "$root/contents-download.log" 2>&1; then
                mv "$verified.part" "$verified"
                echo "$verified"
                return 0
            fi
            rm -f "$verified.part"*
        done
    fi
    # A mirror that serves a Contents index other than the one its signed
    # release names (a stale copy, a cache behind the archive) leaves nothing
    # verifiable. The index only maps library files to package names; whether
    # that package is on the desktop still comes from the verified package
    # lists, so the index is used unverified, and said so, rather than not at
    # all.
    if [ ! -f "$unverified" ]; then
        APT_CONFIG=$root/apt.conf /usr/lib/apt/apt-helper download-file "$base/$key" "$unverified.part" \
            > "$root/contents-download.log" 2>&1 \
            || { cat "$root/contents-download.log" >&2; cannot_check "cannot download $base/$key"; }
        mv "$unverified.part" "$unverified"
    fi
    echo "warning: $base/$key does not match the SHA256 sum of its signed release file;" \
        "it is used unverified, only to find which package ships each library" >&2
    echo "$unverified"
}

# Prints "name<TAB>package,package" for every wanted library a package of the
# index ships in a folder the loader searches.
shipping_packages() {
    local contents=$1
    local root=$2
    APT_CONFIG=$root/apt.conf /usr/lib/apt/apt-helper cat-file "$contents" \
        | grep -E "^(usr/)?lib(64)?(/$multiarch)?/[^/[:space:]]+[[:space:]]" \
        | awk -v multiarch="$multiarch" -v wanted="$wanted" '
            BEGIN {
                FS = "\t"
                while ((getline line < wanted) > 0) {
                    split(line, parts, "\t")
                    names[parts[1]] = 1
                }
                FS = " "
            }
            {
                path = $1
                packages = $NF
                # The interpreter is wanted by its path; with merged /usr,
                # /lib64/x may be shipped as usr/lib64/x.
                if (("/" path) in names) print "/" path "\t" packages
                if (path ~ /^usr\// && (("/" substr(path, 5)) in names)) print "/" substr(path, 5) "\t" packages
                slash = match(path, /\/[^\/]*$/)
                folder = substr(path, 1, slash - 1)
                file = substr(path, slash + 1)
                if ((file in names) && folder ~ ("^(usr/)?lib(64)?(/" multiarch ")?$")) print file "\t" packages
            }
        ' | sort -u
}

missing_count=0
for release in "${releases[@]}"; do
    title=$(release_title "$release")
    root=$(realpath -m "$cache/$release")
    write_apt_root "$root" "$release"
    update_apt_root "$root" "$release"

    desktop_packages=$root/desktop-$task
    if [ ! -s "$desktop_packages" ]; then
        # From an empty status apt lists everything the task brings,
        # recommended packages included, as the installer installs them.
        simulation=$(APT_CONFIG=$root/apt.conf apt-get -s install "$task" 2>&1) \
            || { echo "$simulation" >&2; cannot_check "apt cannot resolve $task on $title"; }
        sed -n 's/^Inst \([^ ]*\) .*/\1/p' <<< "$simulation" | sort -u > "$desktop_packages.part"
        [ -s "$desktop_packages.part" ] || cannot_check "apt would install nothing for $task on $title"
        mv "$desktop_packages.part" "$desktop_packages"
    fi
    echo "$title: $task installs $(wc -l < "$desktop_packages") packages (from $mirror)"

    contents=$(contents_index "$root" "$release")
    shipping_packages "$contents" "$root" > "$wanted.shipping"

    while IFS=$'\t' read -r library needed_by; do
        shipped_by=$(awk -F '\t' -v name="$library" '$1 == name { print $2 }' "$wanted.shipping" \
            | tr ',' '\n' | sed 's|.*/||' | sort -u)
        if [ -z "$shipped_by" ]; then
            echo "MISSING $title: $library (needed by $needed_by): no package of $release main ships it"
            missing_count=$((missing_count + 1))
            continue
        fi
        on_desktop=$(grep -Fxf <(echo "$shipped_by") "$desktop_packages" | head -n 1 || true)
        if [ -n "$on_desktop" ]; then
            echo "ok      $title: $library from $on_desktop"
        else
            echo "MISSING $title: $library (needed by $needed_by): ${shipped_by//$'\n'/, }" \
                "ships it, but $task does not install it"
            missing_count=$((missing_count + 1))
        fi
    done < <(awk -F '\t' '{ if ($1 in by) by[$1] = by[$1] ", " $2; else by[$1] = $2 } END { for (name in by) print name "\t" by[name] }' \
        "$wanted" | sort)
done

if [ "$missing_count" -gt 0 ]; then
    echo "FAIL: $missing_count of the needed libraries are not on the stock desktops checked" >&2
    exit 1
fi
echo "all needed libraries are on the stock desktops checked (${releases[*]})"
