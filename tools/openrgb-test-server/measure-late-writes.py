#!/usr/bin/env python3
"""measure-late-writes.py SERVER [OPTION...]: how often a read sent right after
a write sees the old colour on the head personality.

Starts SERVER --personality head OPTION..., and on one protocol-5 connection
sends, 300 times, 5 ms apart, an UPDATELEDS of LED 0 of device 4 followed at
once by its CONTROLLER_DATA, then prints how many reads were stale.
"""
import socket
import struct
import subprocess
import sys
import time

TRIES = 300


def packet(device, packet_id, payload=b""):
    return b"ORGB" + struct.pack("<III", device, packet_id, len(payload)) + payload


def main():
    server = subprocess.Popen([sys.argv[1], "--personality", "head", *sys.argv[2:]], stdout=subprocess.PIPE)
    try:
        port = int(server.stdout.readline().decode().rsplit(":", 1)[1])
        s = socket.create_connection(("127.0.0.1", port))
        s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)

        def receive(n):
            data = b""
            while len(data) < n:
                data += s.recv(n - len(data))
            return data

        def read_packet():
            _, _, size = struct.unpack("<III", receive(16)[4:])
            return receive(size)

        s.sendall(packet(0, 40, struct.pack("<I", 5)))
        read_packet()
        stale = 0
        for colour in range(1, TRIES + 1):
            s.sendall(packet(4, 1050, struct.pack("<IHI", 10, 1, colour)) + packet(4, 1, struct.pack("<I", 5)))
            block = read_packet()
            # Device 4 at 5 ends with its 16 colours, no alternate names, the controller flags.
            first = struct.unpack("<I", block[-(4 + 2 + 16 * 4) : -(4 + 2 + 15 * 4)])[0]
            stale += first != colour
            time.sleep(0.005)
        print(f"stale reads: {stale} of {TRIES}")
    finally:
        server.terminate()
        server.wait()


if __name__ == "__main__":
    main()
