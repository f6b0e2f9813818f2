#!/usr/bin/env python3
"""Reads an mbox file with Python's mailbox module, as an independent reading of the
messages an export wrote.

Usage: read_mbox.py FILE
Prints one line per message: its From_ line (without "From "), a tab, and the message's
bytes in base64. mailbox finds the messages and removes the From_ lines and the empty line
that ends each message; it leaves the quoting alone, so the mboxrd quoting (one ">" before a
line of ">"s and "From ") is undone here.
"""
import base64
import mailbox
import re
import sys

box = mailbox.mbox(sys.argv[1], create=False)
for key in box.keys():
    raw = box.get_bytes(key)
    raw = re.sub(rb'(?m)^>(>*From )', rb'\1', raw)
    print(box.get_message(key).get_from() + '\t' + base64.b64encode(raw).decode('ascii'))
