#!/usr/bin/env python3
"""An independent peer of the sync control link, written with the standard library only.

It dials the test's connection, sends a Hello and a Ping, checks the bytes that come back (frame
layout, key order, escapes, the Pong) and our PIN proof against its own key exchange on P-256 and HMAC,
then sends its own proof.

Arguments: port pin label own-node-id
Prints one line per failed check to standard error; exits 0 when every check held.
"""
import base64
import hashlib
import hmac
import json
import os
import socket
import struct
import sys

port, pin, label, own_id = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4]
failures = []


def check(condition, text):
    if not condition:
        failures.append(text)


def frame(kind, payload):
    return struct.pack(">IB", len(payload) + 1, kind) + payload


def envelope(kind, seq, body):
    text = json.dumps({"Type": kind, "Seq": seq, "Term": 0, "SentAt": 1, "Body": body},
                      separators=(",", ":"), ensure_ascii=True)
    return frame(1, text.encode("ascii"))


def read_exact(sock, count):
    data = b""
    while len(data) < count:
        chunk = sock.recv(count - len(data))
        if not chunk:
            raise EOFError("closed")
        data += chunk
    return data


def read_frame(sock):
    length, kind = struct.unpack(">IB", read_exact(sock, 5))
    return kind, read_exact(sock, length - 1)


# P-256 in affine coordinates, None standing for the point at infinity.
P = 0xFFFFFFFF00000001000000000000000000000000FFFFFFFFFFFFFFFFFFFFFFFF
A = P - 3
B = 0x5AC635D8AA3A93E7B3EBBD55769886BC651D06B0CC53B0F63BCE3C3E27D2604B
ORDER = 0xFFFFFFFF00000000FFFFFFFFFFFFFFFFBCE6FAADA7179E84F3B9CAC2FC632551
G = (0x6B17D1F2E12C4247F8BCE6E563A440F277037D812DEB33A0F4A13945D898C296,
     0x4FE342E2FE1A7F9B8EE7EB4A7C0F9E162BCE33576B315ECECBB6406837BF51F5)


def add(p1, p2):
    if p1 is None:
        return p2
    if p2 is None:
        return p1
    (x1, y1), (x2, y2) = p1, p2
    if x1 == x2 and (y1 + y2) % P == 0:
        return None
    if p1 == p2:
        slope = (3 * x1 * x1 + A) * pow(2 * y1, -1, P) % P
    else:
        slope = (y2 - y1) * pow(x2 - x1, -1, P) % P
    x3 = (slope * slope - x1 - x2) % P
    return x3, (slope * (x1 - x3) - y1) % P


def times(k, point):
    result = None
    while k:
        if k & 1:
            result = add(result, point)
        point = add(point, point)
        k >>= 1
    return result


def negate(point):
    return point[0], (-point[1]) % P


def lift(x, odd):
    """The point with this x and the parity asked for; None when x is not on the curve."""
    rhs = (x * x * x + A * x + B) % P
    y = pow(rhs, (P + 1) // 4, P)
    if y * y % P != rhs:
        return None
    return x, y if y % 2 == odd else P - y


def encode(point):
    return base64.b64encode(bytes([2 + point[1] % 2]) + point[0].to_bytes(32, "big")).decode("ascii")


def decode(text):
    raw = base64.b64decode(text)
    check(len(raw) == 33 and raw[0] in (2, 3), "share " + text)
    return lift(int.from_bytes(raw[1:], "big"), raw[0] - 2)


def sha(text):
    return hashlib.sha256(text.encode("utf-8")).digest()


def blinding(name):
    counter = 0
    while True:
        point = lift(int.from_bytes(sha("%s|point|%s|%d" % (label, name, counter)), "big") % P, 0)
        if point:
            return point
        counter += 1


DIALER, ACCEPTOR = blinding("M"), blinding("N")
scalar = int.from_bytes(sha(label + "|pin|" + pin), "big") % ORDER
secret = int.from_bytes(os.urandom(32), "big") % (ORDER - 1) + 1
# This peer dials: its share is blinded with the dialer's point, the test's with the acceptor's.
own_share = encode(add(times(secret, G), times(scalar, DIALER)))


def proof(their_share, nonce_a, nonce_b, sender, receiver):
    shared = times(secret, add(decode(their_share), negate(times(scalar, ACCEPTOR))))
    key = sha("|".join([label + "|key", own_share, their_share, encode(shared),
                        base64.b64encode(scalar.to_bytes(32, "big")).decode("ascii")]))
    first, second = sorted([nonce_a, nonce_b])
    message = "|".join([label, first, second, sender.lower(), receiver.lower()]).encode("utf-8")
    return base64.b64encode(hmac.new(key, message, hashlib.sha256).digest()).decode("ascii")


sock = socket.create_connection(("127.0.0.1", port), timeout=10)
own_nonce = base64.b64encode(os.urandom(16)).decode("ascii")
sock.sendall(envelope("Hello", 1, {"Protocol": 1, "MinProtocol": 1, "NodeId": own_id,
                                   "MachineName": "Estúdio", "Nonce": own_nonce, "PinRequired": True,
                                   "PinShare": own_share}))
sock.sendall(envelope("Ping", 2, {"T1": 12.5}))

seen = {}
numbers = []
while len(seen) < 3:
    kind, payload = read_frame(sock)
    check(kind == 1, "frame kind %d" % kind)
    text = payload.decode("ascii")  # the writer escapes everything outside ASCII
    message = json.loads(text, object_pairs_hook=lambda pairs: pairs)
    keys = [key for key, _ in message]
    check(keys == ["Type", "Seq", "Term", "SentAt", "Body"], "envelope keys " + str(keys))
    fields = dict(message)
    seen[fields["Type"]] = (text, fields)
    numbers.append(fields["Seq"])

pong_text, pong = seen["Pong"]
pong_keys = [key for key, _ in pong["Body"]]
check(pong_keys == ["T1", "T2", "T3", "WallUtcMs"], "pong keys " + str(pong_keys))
check(dict(pong["Body"])["T1"] == 12.5, "pong T1 " + pong_text)

hello_text, hello = seen["Hello"]
check("\\u00E9" in hello_text or "\\u00e9" in hello_text, "no escape for é in " + hello_text)
check("\\u0026" in hello_text, "no escape for & in " + hello_text)
body = dict(hello["Body"])
check(body["MachineName"] == "Sé & cia", "machine name " + repr(body["MachineName"]))
check(body["Platform"] == "Linux", "platform " + repr(body["Platform"]))
check(numbers == [1, 2, 3], "message numbers " + str(numbers))

their_id, their_nonce, their_share = body["NodeId"], body["Nonce"], body["PinShare"]
check(their_id == their_id.lower() and len(their_id) == 36, "node id text " + their_id)
check(list(body)[-1] == "PinShare", "the share is not the last key of " + hello_text)
expected = proof(their_share, own_nonce, their_nonce, their_id, own_id)
got = dict(seen["Auth"][1]["Body"])["Proof"]
check(got == expected, "proof %s, expected %s" % (got, expected))

sock.sendall(envelope("Auth", 3, {"Proof": proof(their_share, their_nonce, own_nonce, own_id, their_id)}))
# The test answers our proof with a verdict before it closes.
kind, payload = read_frame(sock)
verdict = dict(json.loads(payload.decode("ascii"))["Body"])
check(verdict.get("Reason") == "Accepted", "verdict " + payload.decode("ascii"))
sock.close()

for failure in failures:
    print(failure, file=sys.stderr)
sys.exit(1 if failures else 0)
