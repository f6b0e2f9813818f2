#!/usr/bin/env python3
"""Reads a composed message file with Python's email package, as an independent reading
of its header.

Usage: read_new_message.py FILE
Prints one line per field, tab-separated:
  headers  the header names in order, separated by ","
  from     display name, address
  to       display name, address (one line per address)
Display names are read by the RFC 2047 decoder of email.header (the policy parser puts a
blank between adjacent encoded words of a name, which RFC 2047 drops); the defects are
those the policy parser notes.
  date     the Date: as UTC "YYYY-MM-DD HH:MM:SS" and its offset in minutes
  defects  the number of defects the parser noted in the header
"""
import email
import email.header
import email.policy
import email.utils
import sys
from datetime import timezone

with open(sys.argv[1], 'rb') as f:
    raw = f.read()
message = email.message_from_bytes(raw, policy=email.policy.default)
legacy = email.message_from_bytes(raw, policy=email.policy.compat32)
print('headers\t' + ','.join(message.keys()))
for field in ('from', 'to'):
    for name, address in email.utils.getaddresses(legacy.get_all(field, [])):
        name = str(email.header.make_header(email.header.decode_header(name)))
        print(field + '\t' + name + '\t' + address)
date = message['date'].datetime
print('date\t' + date.astimezone(timezone.utc).strftime('%Y-%m-%d %H:%M:%S') + '\t' +
      str(int(date.utcoffset().total_seconds() // 60)))
defects = sum(len(message[name].defects) for name in message.keys())
print('defects\t' + str(defects))
