#!/usr/bin/env python3
"""Reads an IMAP account back for the tests, through Python's own imaplib (not the program's
client): every folder, and every message's UID, INTERNALDATE, flags and bytes.

Usage: read_imap.py HOST PORT USER PASSWORD_FILE   (IMAP over TLS; the test's own server,
whose self-signed certificate is not checked)

Output, one line each: "F<TAB>hex(name)" per folder, then
"M<TAB>hex(folder)<TAB>uid<TAB>internaldate<TAB>flags (sorted, blank-separated)<TAB>hex(bytes)".
"""
import imaplib
import re
import ssl
import sys


def main():
    host, port, user, password_file = sys.argv[1:5]
    with open(password_file, encoding="utf-8") as f:
        password = f.read()
    context = ssl._create_unverified_context()
    imap = imaplib.IMAP4_SSL(host, int(port), ssl_context=context)
    imap.login(user, password)
    typ, listed = imap.list()
    assert typ == "OK", listed
    names = []
    for item in listed:
        line = item.decode("ascii") if isinstance(item, bytes) else item
        m = re.match(r'\((?P<flags>[^)]*)\) (?P<sep>"[^"]*"|NIL) (?P<name>.*)$', line)
        name = m.group("name")
        if name.startswith('"'):
            name = name[1:-1].replace('\\"', '"').replace("\\\\", "\\")
        names.append((name, m.group("flags")))
    for name, flags in sorted(names):
        print("F\t" + name.encode("utf-8").hex())
    for name, flags in sorted(names):
        if "\\Noselect" in flags:
            continue
        quoted = '"' + name.replace("\\", "\\\\").replace('"', '\\"') + '"'
        typ, data = imap.select(quoted, readonly=True)
        assert typ == "OK", data
        if int(data[0]) == 0:
            continue
        typ, data = imap.uid("FETCH", "1:*", "(UID INTERNALDATE FLAGS BODY.PEEK[])")
        assert typ == "OK", data
        for part in data:
            if not isinstance(part, tuple):
                continue
            head = part[0].decode("ascii")
            uid = re.search(r"UID (\d+)", head).group(1)
            date = re.search(r'INTERNALDATE "([^"]*)"', head).group(1)
            fl = [f for f in re.search(r"FLAGS \(([^)]*)\)", head).group(1).split() if f != "\\Recent"]
            print("M\t%s\t%s\t%s\t%s\t%s" % (name.encode("utf-8").hex(), uid, date.strip(),
                                             " ".join(sorted(fl)), part[1].hex()))
    imap.logout()


if __name__ == "__main__":
    main()
