#!/usr/bin/env python3
"""A home router that misbehaves, for the port mapping tests: it answers
NAT-PMP on UDP 5351, SSDP searches on UDP 1900 and HTTP on TCP 5000 of
10.1.0.1, each as MODE says:

  garbage  random bytes over NAT-PMP, SSDP and HTTP, and a device
           description that is not one
  endless  no NAT-PMP; a device description that never ends
  slow     NAT-PMP after ten seconds; a description a byte a second
  private  NAT-PMP with the outside address 10.0.0.7, a private one
  astray   no NAT-PMP; one search answer naming a device at 10.1.0.9,
           another a description here whose control address is there
  short    NAT-PMP at 11.64.0.1 that grants leases of 4 s and prints
           each mapping request as "map PRIVATE PUBLIC LEASE"

Runs until killed, inside the lab's router namespace only."""
import os
import random
import select
import socket
import struct
import sys
import threading
import time

MODE = sys.argv[1]
INSIDE = "10.1.0.1"
HTTP_PORT = 5000
random.seed(21)


def natpmp_answer(request):
    if len(request) < 2:
        return None
    opcode = request[1]
    if MODE == "garbage":
        return os.urandom(random.choice([1, 3, 12, 16, 200, 1400]))
    if MODE == "slow":
        time.sleep(10)
    if MODE in ("endless", "astray"):
        return None
    epoch = int(time.monotonic())
    outside = "11.64.0.1" if MODE == "short" else "10.0.0.7"
    if opcode == 0:
        return struct.pack("!BBHI4s", 0, 128, 0, epoch, socket.inet_aton(outside))
    if opcode == 1 and len(request) >= 12:
        internal, external, lease = struct.unpack("!HHI", request[4:12])
        print("map %d %d %d" % (internal, external, lease), flush=True)
        granted = min(lease, 4) if MODE == "short" else lease
        return struct.pack("!BBHIHHI", 0, 129, 0, epoch, internal, external, granted)
    return None


def serve_natpmp():
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.bind(("0.0.0.0", 5351))
    while True:
        request, sender = s.recvfrom(2048)
        answer = natpmp_answer(request)
        if answer:
            s.sendto(answer, sender)


def serve_ssdp():
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind(("0.0.0.0", 1900))
    group = socket.inet_aton("239.255.255.250") + socket.inet_aton(INSIDE)
    s.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP, group)
    while True:
        request, sender = s.recvfrom(4096)
        if not request.startswith(b"M-SEARCH"):
            continue
        st = b"urn:schemas-upnp-org:device:InternetGatewayDevice:1"
        for line in request.split(b"\r\n"):
            if line.lower().startswith(b"st:"):
                st = line[3:].strip()
        if MODE == "garbage":
            s.sendto(os.urandom(1400), sender)
        if MODE == "astray":
            s.sendto(b"HTTP/1.1 200 OK\r\nCACHE-CONTROL: max-age=120\r\nST: " + st +
                     b"\r\nUSN: uuid:6b72656c-a57a::" + st +
                     b"\r\nLOCATION: http://10.1.0.9:%d/rootDesc.xml\r\n\r\n" % HTTP_PORT, sender)
        s.sendto(b"HTTP/1.1 200 OK\r\nCACHE-CONTROL: max-age=120\r\nST: " + st +
                 b"\r\nUSN: uuid:6b72656c-fa6e::" + st +
                 b"\r\nLOCATION: http://" + INSIDE.encode() + b":%d/rootDesc.xml\r\n\r\n" % HTTP_PORT,
                 sender)


# A gateway's description in every way but one: the address it sends its
# requests to is another machine's.
ASTRAY_DESCRIPTION = b"""<?xml version="1.0"?>
<root xmlns="urn:schemas-upnp-org:device-1-0">
<URLBase>http://10.1.0.9:5000/</URLBase>
<device><deviceType>urn:schemas-upnp-org:device:InternetGatewayDevice:1</deviceType>
<deviceList><device><deviceType>urn:schemas-upnp-org:device:WANDevice:1</deviceType>
<serviceList><service>
<serviceType>urn:schemas-upnp-org:service:WANCommonInterfaceConfig:1</serviceType>
<controlURL>/ctl/CmnIfCfg</controlURL><SCPDURL>/WANCfg.xml</SCPDURL>
</service></serviceList>
<deviceList><device><deviceType>urn:schemas-upnp-org:device:WANConnectionDevice:1</deviceType>
<serviceList><service>
<serviceType>urn:schemas-upnp-org:service:WANIPConnection:1</serviceType>
<controlURL>/ctl/IPConn</controlURL><SCPDURL>/WANIPCn.xml</SCPDURL>
</service></serviceList></device></deviceList>
</device></deviceList></device></root>
"""


def answer_http(c):
    c.settimeout(60)
    try:
        c.recv(4096)
        if MODE == "garbage":
            c.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 4000\r\n\r\n" + os.urandom(4000))
        elif MODE == "astray":
            c.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Length: %d\r\n\r\n"
                      % len(ASTRAY_DESCRIPTION) + ASTRAY_DESCRIPTION)
        elif MODE == "endless":
            c.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\n\r\n<root>")
            block = b"<device>" * 8192
            while True:
                c.sendall(block)
        else:
            for byte in b"HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\n\r\n<root></root>":
                c.sendall(bytes([byte]))
                time.sleep(1)
    except OSError:
        pass
    finally:
        c.close()


def serve_http():
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind((INSIDE, HTTP_PORT))
    s.listen(8)
    while True:
        c, _ = s.accept()
        threading.Thread(target=answer_http, args=(c,), daemon=True).start()


for serve in (serve_ssdp, serve_http):
    threading.Thread(target=serve, daemon=True).start()
serve_natpmp()
