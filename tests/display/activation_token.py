#!/usr/bin/env python3
"""Asks a Wayland compositor for an activation token, as a launcher does
before it starts a program, and prints it.  Speaks the wire protocol
itself (no client library): the display's registry, xdg_activation_v1,
and one token committed without a surface or serial.  Exit status 77
when the compositor has no xdg_activation_v1.

    activation_token.py SOCKET [APP_ID]
"""
import socket
import struct
import sys

DISPLAY, REGISTRY, CALLBACK, ACTIVATION, TOKEN = 1, 2, 3, 4, 5


def string(text):
    data = text.encode() + b"\0"
    return struct.pack("<I", len(data)) + data + b"\0" * (-len(data) % 4)


def request(sock, obj, opcode, payload=b""):
    sock.sendall(struct.pack("<II", obj, ((8 + len(payload)) << 16) | opcode) + payload)


def events(sock):
    buffered = b""
    while True:
        while len(buffered) >= 8:
            obj, word = struct.unpack_from("<II", buffered)
            size = word >> 16
            if len(buffered) < size:
                break
            yield obj, word & 0xFFFF, buffered[8:size]
            buffered = buffered[size:]
        chunk = sock.recv(4096)
        if not chunk:
            sys.exit("the compositor closed the connection")
        buffered += chunk


def read_string(payload, at=0):
    (length,) = struct.unpack_from("<I", payload, at)
    text = payload[at + 4:at + 4 + length - 1].decode()
    return text, at + 4 + length + (-length % 4)


def main():
    sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    sock.connect(sys.argv[1])
    request(sock, DISPLAY, 1, struct.pack("<I", REGISTRY))  # get_registry
    request(sock, DISPLAY, 0, struct.pack("<I", CALLBACK))  # sync: the globals end with its done
    stream = events(sock)
    activation = None
    for obj, opcode, payload in stream:
        if obj == DISPLAY and opcode == 0:
            sys.exit("protocol error: %r" % payload)
        if obj == REGISTRY and opcode == 0:
            (name,) = struct.unpack_from("<I", payload)
            interface, at = read_string(payload, 4)
            if interface == "xdg_activation_v1":
                activation = name
        if obj == CALLBACK:
            break
    if activation is None:
        print("the compositor has no xdg_activation_v1", file=sys.stderr)
        sys.exit(77)
    request(sock, REGISTRY, 0, struct.pack("<I", activation) + string("xdg_activation_v1") +
            struct.pack("<II", 1, ACTIVATION))  # bind
    request(sock, ACTIVATION, 1, struct.pack("<I", TOKEN))  # get_activation_token
    if len(sys.argv) > 2:
        request(sock, TOKEN, 1, string(sys.argv[2]))  # set_app_id
    request(sock, TOKEN, 3)  # commit
    for obj, opcode, payload in stream:
        if obj == DISPLAY and opcode == 0:
            sys.exit("protocol error: %r" % payload)
        if obj == TOKEN and opcode == 0:
            print(read_string(payload)[0])
            return


main()
