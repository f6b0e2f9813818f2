#!/usr/bin/env python3
"""Decodes the headers of raw messages with Python's email package, as an independent
reading to compare the program's own with.

Usage: independent_headers.py DIR
For every file DIR/*.eml (sorted by name) one line, fields separated by tabs:
  file name, subject, sender address, sender display name,
  date in UT "YYYY-MM-DD HH:MM:SS" (or "-" when the Date: header names no date),
  latest Received: date, as the instant in UT "YYYY-MM-DD HH:MM:SS" (or "-").
Control characters in the texts are replaced by blanks.
"""
import email
import email.policy
import email.utils
import pathlib
import sys
from datetime import datetime, timedelta


def clean(text):
    return ''.join(' ' if ord(c) < 32 else c for c in text).strip()


def utc_date(value):
    t = email.utils.parsedate_tz(value) if value else None
    if t is None:
        return '-'
    offset = t[9] or 0  # "-0000" says nothing about the zone: the time is UT
    return (datetime(*t[:6]) - timedelta(seconds=offset)).strftime('%Y-%m-%d %H:%M:%S')


def latest_received(values):
    best = None
    for v in values:
        text = str(v)
        t = email.utils.parsedate_tz(text.rpartition(';')[2].strip())
        if t is None:
            continue
        d = datetime(*t[:6]) - timedelta(seconds=t[9] or 0)
        if best is None or d > best:
            best = d
    return best.strftime('%Y-%m-%d %H:%M:%S') if best else '-'


def main():
    sys.stdout.reconfigure(encoding='utf-8', errors='replace')
    for path in sorted(pathlib.Path(sys.argv[1]).glob('*.eml')):
        raw = path.read_bytes()
        compat = email.message_from_bytes(raw)  # raw header texts, for the dates
        msg = email.message_from_bytes(raw, policy=email.policy.default)
        subject = clean(str(msg['subject'] or ''))
        address = name = ''
        sender = msg['from']
        if sender is not None and sender.addresses:
            address = sender.addresses[0].addr_spec
            name = clean(sender.addresses[0].display_name)
        date = utc_date(compat['date'])
        received = latest_received(compat.get_all('received') or [])
        print('\t'.join([path.name, subject, address, name, date, received]))


if __name__ == '__main__':
    main()
