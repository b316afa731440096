#!/usr/bin/env python3
"""Decodes a relay dump (PALDRIN_RELAY_DUMP) into the Firebird wire packets of
each round trip: what the client sent and what the server answered. A wire
encrypted after op_crypt (the server's default) is counted, not decoded: run
a server with WireCrypt = Disabled to see the requests.

usage: decode.py DUMP [--step N] [--summary]
"""
import struct
import sys
from collections import Counter, defaultdict

OPS = {
    0: "void", 1: "connect", 2: "exit", 3: "accept", 4: "reject", 6: "disconnect",
    9: "response", 19: "attach", 20: "create", 21: "detach", 29: "transaction",
    30: "commit", 31: "rollback", 34: "create_blob", 35: "open_blob", 36: "get_segment",
    37: "put_segment", 38: "cancel_blob", 39: "close_blob", 40: "info_database",
    41: "info_request", 42: "info_transaction", 43: "info_blob", 44: "batch_segments",
    50: "commit_retaining", 56: "open_blob2", 57: "create_blob2", 62: "allocate_statement",
    63: "execute", 64: "exec_immediate", 65: "fetch", 66: "fetch_response",
    67: "free_statement", 68: "prepare_statement", 69: "set_cursor", 70: "info_sql",
    71: "dummy", 75: "exec_immediate2", 76: "execute2", 78: "sql_response", 86: "rollback_retaining", 91: "cancel",
    92: "cont_auth", 93: "ping", 94: "accept_data", 96: "crypt", 98: "cond_accept",
}


class Short(Exception):
    pass


class Reader:
    def __init__(self, data):
        self.d = data
        self.p = 0

    def left(self):
        return len(self.d) - self.p

    def int(self):
        if self.left() < 4:
            raise Short()
        v = struct.unpack_from(">i", self.d, self.p)[0]
        self.p += 4
        return v

    def opaque(self, n):
        padded = (n + 3) & ~3
        if self.left() < padded:
            raise Short()
        v = self.d[self.p:self.p + n]
        self.p += padded
        return v

    def cstring(self):
        n = self.int()
        if n < 0 or n > 1 << 26:
            raise ValueError("bad length %d" % n)
        return self.opaque(n)


def blr_fields(blr):
    """The field types of a message BLR, as (kind, length)."""
    if not blr:
        return []
    i = 0
    assert blr[i] in (4, 5), blr[:8]
    i += 1
    assert blr[i] == 2  # blr_begin
    i += 1
    assert blr[i] == 4  # blr_message
    i += 2
    count = blr[i] | blr[i + 1] << 8
    i += 2
    fields = []
    for _ in range(count):
        t = blr[i]
        i += 1
        if t in (14, 37, 40):  # text, varying, cstring
            n = blr[i] | blr[i + 1] << 8
            i += 2
            fields.append((t, n))
        elif t in (15, 38, 41):
            i += 2
            n = blr[i] | blr[i + 1] << 8
            i += 2
            fields.append((t - 1 if t != 41 else 40, n))
        elif t in (7, 8, 9, 16, 26):
            i += 1
            fields.append((t, 0))
        elif t in (45, 17):
            i += 4
            fields.append((9, 0))
        elif t in (10, 27, 11, 35, 12, 13, 23, 24, 25):
            fields.append((t, 0))
        else:
            raise ValueError("blr type %d" % t)
    return fields


SIZES = {7: 4, 8: 4, 9: 8, 16: 8, 26: 16, 10: 4, 27: 8, 11: 8, 35: 8, 12: 4, 13: 4, 23: 1,
         24: 8, 25: 16}


def message(r, fields):
    pairs = len(fields) // 2
    nulls = r.opaque((pairs + 7) // 8)
    for k in range(pairs):
        if nulls[k // 8] & (1 << (k % 8)):
            continue
        t, n = fields[2 * k]
        if t == 14:
            r.opaque(n)
        elif t == 37:
            r.opaque(r.int())
        elif t == 40:
            r.opaque(n)
        else:
            r.opaque(SIZES[t])


def status_vector(r):
    texts = []
    while True:
        kind = r.int()
        if kind == 0:
            return texts
        if kind in (2, 5, 19):
            texts.append(r.cstring().decode("latin-1"))
        else:
            v = r.int()
            if kind == 1 and v:
                texts.append(str(v))


class Connection:
    def __init__(self):
        self.up = b""
        self.down = b""
        # From op_crypt on, both ways are encrypted: the chunks are counted
        # per round trip, not decoded.
        self.encrypted = False
        self.fetch_blr = []  # output BLR of the fetches awaiting answers
        self.exec2_blr = []
        self.expect = []  # the client packets awaiting answers, in order
        self.formats = {}

    def client_packet(self, r):
        op = r.int()
        name = OPS.get(op, "op%d" % op)
        detail = ""
        if op == 1:
            r.int(); r.int(); r.int(); r.cstring(); n = r.int(); r.cstring()
            for _ in range(n * 5):
                r.int()
        elif op in (19, 20):
            r.int(); r.cstring(); r.cstring()
        elif op == 92:
            r.cstring(); r.cstring(); r.cstring(); r.cstring()
        elif op == 96:
            r.cstring(); r.cstring()
        elif op == 29:
            r.int(); r.cstring()
        elif op in (30, 31, 50, 86, 21, 62, 39, 38):
            r.int()
        elif op == 68:
            r.int(); r.int(); r.int(); sql = r.cstring(); r.cstring(); r.int()
            detail = sql[:70].decode("latin-1")
        elif op == 64:
            r.int(); r.int(); r.int(); sql = r.cstring(); r.cstring(); r.int()
            detail = sql[:70].decode("latin-1")
        elif op in (63, 76):
            stmt = r.int(); r.int(); blr = r.cstring(); r.int(); msgs = r.int()
            if blr:
                self.formats[("in", stmt)] = blr_fields(blr)
            fields = self.formats.get(("in", stmt), [])
            if msgs:
                start = r.p
                message(r, fields)
                detail = "%d params, %d bytes" % (len(fields) // 2, r.p - start)
            if op == 76:
                out = r.cstring(); r.int()
                self.exec2_blr.append(blr_fields(out))
        elif op == 75:
            # A statement run from its text: its messages' formats, the input
            # message, then the text as op_exec_immediate sends it.
            blr = r.cstring(); r.int(); msgs = r.int()
            fields = blr_fields(blr)
            start = r.p
            if msgs:
                message(r, fields)
            size = r.p - start
            out = r.cstring(); r.int()
            self.exec2_blr.append(blr_fields(out))
            r.int(); r.int(); r.int(); sql = r.cstring(); r.cstring(); r.int()
            detail = "%s; %d params, %d bytes" % (
                sql[:50].decode("latin-1"), len(fields) // 2, size)
        elif op == 65:
            stmt = r.int(); blr = r.cstring(); r.int(); count = r.int()
            # An empty format repeats the statement's last one.
            if blr:
                self.formats[stmt] = blr_fields(blr)
            self.fetch_blr.append(self.formats.get(stmt, []))
            detail = "asks %d rows" % count
        elif op == 67:
            r.int(); option = r.int()
            detail = {1: "close", 2: "drop", 4: "unprepare"}.get(option, str(option))
        elif op in (70, 40, 42, 43):
            r.int(); r.int(); items = r.cstring(); r.int()
            detail = "items " + items.hex()
        elif op in (56, 57):
            r.cstring(); r.int(); r.opaque(8)
        elif op in (34, 35):
            r.int(); r.opaque(8)
        elif op in (36, 37, 44):
            r.int(); r.int(); r.cstring()
        elif op == 69:
            r.int(); r.cstring(); r.int()
        elif op == 91:
            r.int()
        elif op in (93, 71, 6, 2):
            pass
        else:
            raise ValueError("client op %d" % op)
        if op not in (91,):
            self.expect.append(op)
        return name, detail

    def server_packet(self, r):
        op = r.int()
        name = OPS.get(op, "op%d" % op)
        detail = ""
        if op == 9:
            obj = r.int(); r.opaque(8); data = r.cstring(); texts = status_vector(r)
            detail = "%d bytes" % len(data)
            if texts:
                detail += " status " + " ".join(texts)[:80]
            self.expect.pop(0) if self.expect else None
        elif op == 66:
            status = r.int(); msgs = r.int()
            fields = self.fetch_blr[0]
            if msgs:
                message(r, fields)
                detail = "row"
            else:
                detail = "end (status %d)" % status
                self.fetch_blr.pop(0)
                self.expect.pop(0) if self.expect else None
        elif op == 78:
            msgs = r.int()
            fields = self.exec2_blr.pop(0)
            if msgs:
                message(r, fields)
            detail = "%d messages" % msgs
        elif op in (3,):
            r.int(); r.int(); r.int()
        elif op in (94, 98):
            r.int(); r.int(); r.int(); r.cstring(); r.cstring(); r.int(); r.cstring()
        elif op == 92:
            r.cstring(); r.cstring(); r.cstring(); r.cstring()
        elif op == 96:
            r.cstring(); r.cstring()
        elif op in (0, 71):
            pass
        else:
            raise ValueError("server op %d" % op)
        return name, detail


def read_dump(path):
    steps = [[]]
    with open(path, "rb") as f:
        data = f.read()
    p = 0
    while p < len(data):
        kind = chr(data[p])
        conn, trip, size = struct.unpack_from("<QQQ", data, p + 1)
        p += 25
        chunk = data[p:p + size]
        p += size
        if kind == "R":
            steps.append([])
        else:
            steps[-1].append((kind, conn, trip, chunk))
    return [s for s in steps if s]


def decode_step(records):
    """Returns {trip: {"up": [(op, detail)], "down": [(op, detail)]}}."""
    conns = defaultdict(Connection)
    trips = defaultdict(lambda: {"up": [], "down": []})
    for kind, conn_id, trip, chunk in records:
        c = conns[conn_id]
        up = kind == "C"
        if c.encrypted:
            trips[(conn_id, trip)]["up" if up else "down"].append(("encrypted", ""))
            continue
        if up:
            c.up += chunk
        else:
            c.down += chunk
        buf = c.up if up else c.down
        r = Reader(buf)
        while r.left() > 0:
            start = r.p
            try:
                name, detail = c.client_packet(r) if up else c.server_packet(r)
            except Short:
                r.p = start
                break
            trips[(conn_id, trip)]["up" if up else "down"].append((name, detail))
            if name == "crypt":
                c.encrypted = True
                break
        if up:
            c.up = buf[r.p:]
        else:
            c.down = buf[r.p:]
    return trips


def main():
    args = sys.argv[1:]
    path = args[0]
    steps = read_dump(path)
    only = None
    if "--step" in args:
        only = int(args[args.index("--step") + 1])
    summary = "--summary" in args
    for n, records in enumerate(steps, 1):
        if only is not None and n != only:
            continue
        trips = decode_step(records)
        # A request that gets no answer (op_disconnect) costs no wait: the
        # relay does not count it as a round trip.
        answered = sum(1 for t in trips.values() if t["down"])
        print("=== step %d: %d round trips (%d requests)" % (n, answered, len(trips)))
        shapes = Counter()
        for number, key in enumerate(sorted(trips), 1):
            t = trips[key]
            ups = " + ".join(op for op, _ in t["up"])
            rows = sum(1 for op, d in t["down"] if op == "fetch_response" and d == "row")
            shapes[ups] += 1
            if not summary:
                details = "; ".join("%s %s" % (op, d) for op, d in t["up"] if d)
                print("%3d c%d  %-60s rows %-4d %s" % (number, key[0], ups, rows, details[:150]))
        if summary:
            for shape, count in shapes.most_common():
                print("%4d  %s" % (count, shape))


if __name__ == "__main__":
    main()
