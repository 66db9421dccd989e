#!/usr/bin/env python3
"""An independent peer of the sync control link, written with the standard library only.

It dials the test's connection, sends a Hello and a Ping, checks the bytes that come back (frame
layout, key order, escapes, the Pong) and our PIN proof against its own HMAC, then sends its own proof.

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


def proof(pin_text, nonce_a, nonce_b, sender, receiver):
    key = hashlib.sha256((label + "|" + pin_text).encode("utf-8")).digest()
    first, second = sorted([nonce_a, nonce_b])
    message = "|".join([label, first, second, sender.lower(), receiver.lower()]).encode("utf-8")
    return base64.b64encode(hmac.new(key, message, hashlib.sha256).digest()).decode("ascii")


sock = socket.create_connection(("127.0.0.1", port), timeout=10)
own_nonce = base64.b64encode(os.urandom(16)).decode("ascii")
sock.sendall(envelope("Hello", 1, {"Protocol": 1, "MinProtocol": 1, "NodeId": own_id,
                                   "MachineName": "Estúdio", "Nonce": own_nonce, "PinRequired": True}))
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

their_id, their_nonce = body["NodeId"], body["Nonce"]
check(their_id == their_id.lower() and len(their_id) == 36, "node id text " + their_id)
expected = proof(pin, own_nonce, their_nonce, their_id, own_id)
got = dict(seen["Auth"][1]["Body"])["Proof"]
check(got == expected, "proof %s, expected %s" % (got, expected))

sock.sendall(envelope("Auth", 3, {"Proof": proof(pin, their_nonce, own_nonce, own_id, their_id)}))
# The test answers our proof with a verdict before it closes.
kind, payload = read_frame(sock)
verdict = dict(json.loads(payload.decode("ascii"))["Body"])
check(verdict.get("Reason") == "Accepted", "verdict " + payload.decode("ascii"))
sock.close()

for failure in failures:
    print(failure, file=sys.stderr)
sys.exit(1 if failures else 0)
