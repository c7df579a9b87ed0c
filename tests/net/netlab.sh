#!/bin/sh
# Two network namespaces, as two machines for network tests and
# benchmarks, joined over a bridge through VDE wires that add delay and
# jitter, with nftables in each for loss and for cutting the link. Root
# only. Everything made is named after TAG and noted in DIR, so that
# "down" takes away exactly that, also after a failure half-way.
#
#   netlab.sh up DIR TAG DELAY_MS JITTER_MS LOSS_PERCENT [OWNER_PID]
#       machine 1 is 10.77.0.1 in namespace ${TAG}n1, machine 2 is
#       10.77.0.2 in ${TAG}n2; each way gets DELAY_MS +- JITTER_MS and
#       loses LOSS_PERCENT of its UDP datagrams. A lab whose owner (the
#       caller by default) has died without taking it down, killed by a
#       time limit say, goes at the next "up".
#   netlab.sh stranger DIR [N]
#                          a further machine N (3 unless given, up to 20),
#                          10.77.0.N in ${TAG}nN, on the bridge without
#                          delay or loss
#   netlab.sh cut DIR      every UDP datagram lost from now on
#   netlab.sh lose DIR N   N % of the UDP datagrams lost each way from now on
#   netlab.sh mend DIR     the cut taken away again
#   netlab.sh down DIR
#
# Each side's link: a tap in its namespace on a vde_switch hub, and a
# wirefilter from that hub to a second tap on the bridge. Every datagram
# passes both sides' wirefilters, so each adds half the delay and jitter.
set -eu

cmd=$1
dir=$2
labs=/tmp/krel-netlabs

wait_for_link() {
    tries=0
    until ip link show "$1" >/dev/null 2>&1; do
        tries=$((tries + 1))
        [ "$tries" -le 50 ] || { echo "netlab: no device $1" >&2; exit 1; }
        sleep 0.1
    done
}

nft_in() {
    ip netns exec "$1" nft "$2"
}

case "$cmd" in
up)
    tag=$3
    delay=$4
    jitter=$5
    loss=$6
    owner=${7:-$PPID}
    mkdir -p "$labs"
    for entry in "$labs"/*; do
        [ -f "$entry" ] || continue
        read -r pid old_dir < "$entry" || true
        if ! kill -0 "$pid" 2>/dev/null; then
            sh "$0" down "$old_dir" || true
            old_tag=$(basename "$entry")
            ip netns del "${old_tag}n1" 2>/dev/null || true
            ip netns del "${old_tag}n2" 2>/dev/null || true
            for n in $(seq 3 20); do
                ip netns del "${old_tag}n$n" 2>/dev/null || true
            done
            ip link del "${old_tag}br" 2>/dev/null || true
            rm -f "$entry"
        fi
    done
    mkdir -p "$dir"
    echo "$owner $dir" > "$labs/$tag"
    echo "$tag" > "$dir/tag"
    ip link add "${tag}br" type bridge
    ip link set "${tag}br" up
    for i in 1 2; do
        ns="${tag}n$i"
        ip netns add "$ns"
        echo "$ns" >> "$dir/namespaces"
        vde_switch --daemon --hub --tap "${tag}a$i" --sock "$dir/switch$i" \
            --pidfile "$dir/switch$i.pid" </dev/null >"$dir/switch$i.log" 2>&1
        wait_for_link "${tag}a$i"
        ip link set "${tag}a$i" netns "$ns"
        ip -n "$ns" addr add "10.77.0.$i/24" dev "${tag}a$i"
        ip -n "$ns" link set "${tag}a$i" up
        ip -n "$ns" link set lo up
        # wirefilter ends when its standard input does; sleep holds it open.
        setsid -f sh -c "echo \$\$ > '$dir/wire$i.pid'; sleep infinity |
            wirefilter -v '$dir/switch$i:tap://${tag}b$i' -d $((delay / 2))+$((jitter / 2))" \
            </dev/null >"$dir/wire$i.log" 2>&1
        wait_for_link "${tag}b$i"
        ip link set "${tag}b$i" master "${tag}br"
        ip link set "${tag}b$i" up
        # Dropped on the way in: a datagram dropped on its way out would
        # be refused to the sender, which a lossy wire never does.
        nft_in "$ns" "add table inet netlab"
        nft_in "$ns" "add chain inet netlab in { type filter hook input priority 0; policy accept; }"
        if [ "$loss" -gt 0 ]; then
            nft_in "$ns" "add rule inet netlab in meta l4proto udp numgen random mod 100 < $loss drop"
        fi
    done
    ;;
stranger)
    tag=$(cat "$dir/tag")
    n=${3:-3}
    [ "$n" -ge 3 ] && [ "$n" -le 20 ] || { echo "netlab: no machine $n" >&2; exit 2; }
    ns="${tag}n$n"
    ip netns add "$ns"
    echo "$ns" >> "$dir/namespaces"
    ip link add "${tag}s$n" type veth peer name "${tag}t$n"
    ip link set "${tag}s$n" netns "$ns"
    ip link set "${tag}t$n" master "${tag}br"
    ip link set "${tag}t$n" up
    ip -n "$ns" addr add "10.77.0.$n/24" dev "${tag}s$n"
    ip -n "$ns" link set "${tag}s$n" up
    ip -n "$ns" link set lo up
    ;;
cut)
    for ns in "$(cat "$dir/tag")n1" "$(cat "$dir/tag")n2"; do
        nft_in "$ns" "insert rule inet netlab in meta l4proto udp drop comment \"cut\""
    done
    ;;
lose)
    # From now on, $3 in a hundred of the datagrams dropped on the way in.
    for ns in "$(cat "$dir/tag")n1" "$(cat "$dir/tag")n2"; do
        nft_in "$ns" "add rule inet netlab in meta l4proto udp numgen random mod 100 < $3 drop"
    done
    ;;
mend)
    for ns in "$(cat "$dir/tag")n1" "$(cat "$dir/tag")n2"; do
        for handle in $(ip netns exec "$ns" nft -a list chain inet netlab in |
            awk '/comment "cut"/ { print $NF }'); do
            nft_in "$ns" "delete rule inet netlab in handle $handle"
        done
    done
    ;;
down)
    for i in 1 2; do
        if [ -s "$dir/wire$i.pid" ]; then
            kill -- "-$(cat "$dir/wire$i.pid")" 2>/dev/null || true
        fi
        if [ -s "$dir/switch$i.pid" ]; then
            kill "$(cat "$dir/switch$i.pid")" 2>/dev/null || true
        fi
    done
    if [ -s "$dir/namespaces" ]; then
        while read -r ns; do
            ip netns del "$ns" 2>/dev/null || true
        done < "$dir/namespaces"
    fi
    if [ -s "$dir/tag" ]; then
        ip link del "$(cat "$dir/tag")br" 2>/dev/null || true
        rm -f "$labs/$(cat "$dir/tag")"
    fi
    ;;
*)
    echo "usage: netlab.sh up DIR TAG DELAY_MS JITTER_MS LOSS_PERCENT | stranger DIR | cut DIR | mend DIR | down DIR" >&2
    exit 2
    ;;
esac
