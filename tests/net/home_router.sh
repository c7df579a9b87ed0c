#!/bin/sh
# A home network behind a router that translates addresses, for the port
# mapping tests: three network namespaces, root only. Everything made is
# named after TAG and noted in DIR, so that "down" takes away exactly
# that, also after a failure half-way.
#
#   home_router.sh up DIR TAG [OWNER_PID]
#       ${TAG}h, home: 10.1.0.2, its default route the router
#       ${TAG}r, router: 10.1.0.1 inside, 11.64.0.1 outside; it masquerades
#           the home network and forwards in only what miniupnpd maps
#       ${TAG}i, internet: 11.64.0.2, reaching the router's outside only
#       A lab whose owner (the caller by default) has died without taking
#       it down, killed by a time limit say, goes at the next "up".
#   home_router.sh daemon DIR upnp|natpmp|refusing
#       runs miniupnpd-nftables in the router, speaking UPnP IGD only,
#       NAT-PMP only, or UPnP refusing every mapping (a NAT-PMP request it
#       refuses sets miniupnpd looking through every other port first)
#   home_router.sh fake DIR PROGRAM...
#       runs PROGRAM in the router instead, as a router that misbehaves
#   home_router.sh mappings DIR   the forwarding rules miniupnpd has made
#   home_router.sh stray DIR      how many IPv4 packets the home has sent to
#       any address but the router's, its own and SSDP's group
#   home_router.sh down DIR
#
# 11.64.0.0/24 is an ordinary public block, since miniupnpd maps nothing
# behind a reserved one; it exists only inside these namespaces.
set -eu

cmd=$1
dir=$2
labs=/tmp/krel-homerouters

in_ns() {
    ns=$1
    shift
    ip netns exec "$ns" "$@"
}

# Waits until the router listens on a UDP port, or fails the call.
wait_for_udp() {
    tries=0
    until in_ns "$(cat "$dir/tag")r" ss -Hlun "sport = :$1" | grep -q .; do
        tries=$((tries + 1))
        [ "$tries" -le 100 ] || { echo "home_router: nothing listens on $1" >&2; exit 1; }
        sleep 0.1
    done
}

# Takes away the lab TAG noted in DIR; DIR may be gone already.
take_down() {
    d=$1
    t=$2
    if [ -s "$d/daemon.pid" ]; then
        kill "$(cat "$d/daemon.pid")" 2>/dev/null || true
    fi
    if [ -n "$t" ]; then
        for ns in "${t}h" "${t}r" "${t}i"; do
            # Whatever still runs in a namespace goes with it.
            for pid in $(ip netns pids "$ns" 2>/dev/null); do
                kill -9 "$pid" 2>/dev/null || true
            done
            ip netns del "$ns" 2>/dev/null || true
        done
        rm -f "$labs/$t"
    fi
}

case "$cmd" in
up)
    tag=$3
    owner=${4:-$PPID}
    mkdir -p "$labs"
    for entry in "$labs"/*; do
        [ -f "$entry" ] || continue
        read -r pid old_dir < "$entry" || true
        if ! kill -0 "$pid" 2>/dev/null; then
            take_down "$old_dir" "$(basename "$entry")"
        fi
    done
    mkdir -p "$dir"
    echo "$owner $dir" > "$labs/$tag"
    echo "$tag" > "$dir/tag"
    home=${tag}h router=${tag}r net=${tag}i
    for ns in "$home" "$router" "$net"; do
        ip netns add "$ns"
        ip -n "$ns" link set lo up
    done
    ip link add "${tag}hr" netns "$home" type veth peer name "${tag}rh" netns "$router"
    ip link add "${tag}ri" netns "$router" type veth peer name "${tag}ir" netns "$net"
    ip -n "$home" addr add 10.1.0.2/24 dev "${tag}hr"
    ip -n "$router" addr add 10.1.0.1/24 dev "${tag}rh"
    ip -n "$router" addr add 11.64.0.1/24 dev "${tag}ri"
    ip -n "$net" addr add 11.64.0.2/24 dev "${tag}ir"
    ip -n "$home" link set "${tag}hr" up
    ip -n "$router" link set "${tag}rh" up
    ip -n "$router" link set "${tag}ri" up
    ip -n "$net" link set "${tag}ir" up
    ip -n "$home" route add default via 10.1.0.1
    in_ns "$home" nft -f - <<NFT
table ip watch {
    counter stray { }
    chain out {
        type filter hook output priority 0; policy accept;
        ip daddr != { 10.1.0.1, 10.1.0.2, 127.0.0.0/8, 239.255.255.250 } counter name stray
    }
}
NFT
    in_ns "$router" sysctl -q -w net.ipv4.ip_forward=1
    in_ns "$router" nft -f - <<NFT
table inet filter {
    chain miniupnpd { }
    chain prerouting_miniupnpd { }
    chain postrouting_miniupnpd { }
    chain forward {
        type filter hook forward priority 0; policy drop;
        ct state established,related accept
        iifname "${tag}rh" accept
        jump miniupnpd
    }
    chain prerouting {
        type nat hook prerouting priority -100; policy accept;
        jump prerouting_miniupnpd
    }
    chain postrouting {
        type nat hook postrouting priority 100; policy accept;
        jump postrouting_miniupnpd
        oifname "${tag}ri" masquerade
    }
}
NFT
    ;;
daemon)
    tag=$(cat "$dir/tag")
    upnp=yes natpmp=yes rule="allow 1024-65535 10.1.0.0/24 1024-65535"
    case "$3" in
    upnp) natpmp=no ;;
    natpmp) upnp=no ;;
    refusing) natpmp=no rule="deny 0-65535 0.0.0.0/0 0-65535" ;;
    *) echo "home_router: daemon upnp|natpmp|refusing" >&2; exit 2 ;;
    esac
    cat > "$dir/miniupnpd.conf" <<CONF
ext_ifname=${tag}ri
listening_ip=${tag}rh
enable_upnp=$upnp
enable_natpmp=$natpmp
secure_mode=yes
system_uptime=yes
upnp_table_name=filter
upnp_nat_table_name=filter
upnp_forward_chain=miniupnpd
upnp_nat_chain=prerouting_miniupnpd
upnp_nat_postrouting_chain=postrouting_miniupnpd
$rule
deny 0-65535 0.0.0.0/0 0-65535
uuid=6b72656c-0000-4000-8000-$(printf '%012d' "$$")
CONF
    setsid -f sh -c "echo \$\$ > '$dir/daemon.pid'; exec ip netns exec '${tag}r' \
        /usr/sbin/miniupnpd -d -f '$dir/miniupnpd.conf' -P '$dir/miniupnpd.pid'" \
        </dev/null >"$dir/daemon.log" 2>&1
    if [ "$natpmp" = yes ]; then wait_for_udp 5351; else wait_for_udp 1900; fi
    ;;
fake)
    tag=$(cat "$dir/tag")
    shift 2
    setsid -f sh -c "echo \$\$ > '$dir/daemon.pid'; exec ip netns exec '${tag}r' \"\$@\"" \
        fake "$@" </dev/null >"$dir/daemon.log" 2>&1
    wait_for_udp 5351
    ;;
mappings)
    in_ns "$(cat "$dir/tag")r" nft list chain inet filter prerouting_miniupnpd | grep dnat || true
    ;;
stray)
    in_ns "$(cat "$dir/tag")h" nft list counter ip watch stray | sed -n 's/.*packets \([0-9]*\).*/\1/p'
    ;;
down)
    if [ -s "$dir/tag" ]; then
        take_down "$dir" "$(cat "$dir/tag")"
    fi
    ;;
*)
    echo "usage: home_router.sh up DIR TAG | daemon DIR KIND | fake DIR PROGRAM... | mappings DIR | stray DIR | down DIR" >&2
    exit 2
    ;;
esac
