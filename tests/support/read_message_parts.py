#!/usr/bin/env python3
"""Reads a message file with Python's email package, as an independent reading of a
message the program rendered.

Usage: read_message_parts.py FILE
Prints tab-separated lines:
  header   NAME  the decoded value (one line per header field, in order)
  text     the plain text, its line ends as "\\n"-escaped
  html     the HTML text, escaped the same way
  file     the file name, the content type, the bytes in base64 (one line per attachment)
  defects  the number of defects the parser noted
"""
import base64
import email
import email.policy
import sys

with open(sys.argv[1], 'rb') as f:
    message = email.message_from_bytes(f.read(), policy=email.policy.default)
for name, value in message.items():
    print('header\t' + name + '\t' + str(value).replace('\n', ' ').replace('\r', ''))
defects = len(message.defects)
for part in message.walk():
    defects += len(part.defects)
    if part.get_content_disposition() == 'attachment':
        payload = part.get_payload(decode=True)
        if part.get_content_type() == 'message/rfc822':
            payload = part.get_payload()[0].as_bytes()
        print('file\t' + str(part.get_filename()) + '\t' + part.get_content_type() + '\t' +
              base64.b64encode(payload or b'').decode('ascii'))
    elif part.is_multipart():
        continue
    elif part.get_content_type() in ('text/plain', 'text/html'):
        kind = 'text' if part.get_content_type() == 'text/plain' else 'html'
        print(kind + '\t' + part.get_content().replace('\r', '\\r').replace('\n', '\\n'))
print('defects\t' + str(defects))
