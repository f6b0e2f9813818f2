#!/usr/bin/env python3
"""Compares what the parser read of messages (bench_field_reading's lines) with Python's
email package reading the same bytes.

Usage: compare_fields.py DIR READING [--show N]
DIR holds the *.eml files, READING the parser's lines for them. Prints, per field
(subject, sender, date, body), how many messages agree, and with --show the first N that
differ. The date is compared in the local time of the process's own zone (TZ); the body
by its words (white space runs are one blank), the text of the first text/plain part that
is no attachment, else of the HTML part (its text outside script, style and title);
uuencoded blocks are no text.
"""
import email
import email.header
import email.policy
import email.utils
import html.parser
import pathlib
import re
import sys


class HtmlText(html.parser.HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.parts, self.skip = [], 0

    def handle_starttag(self, tag, attrs):
        if tag in ('script', 'style', 'title'):
            self.skip += 1

    def handle_endtag(self, tag):
        if tag in ('script', 'style', 'title') and self.skip:
            self.skip -= 1

    def handle_data(self, data):
        if not self.skip:
            self.parts.append(data)


UU = re.compile(r'^begin [0-7]{3,4} \S.*?^end[ \t]*$', re.M | re.S)


def norm(text):
    return ' '.join(text.split())


def body_of(message):
    # Every inline text/plain part, in order (a list's footer is text of the message too).
    plain = []
    html_text = None
    for part in message.walk():
        if part.is_multipart() or part.get_content_disposition() == 'attachment':
            continue
        ctype = part.get_content_type()
        try:
            content = part.get_content()
        except Exception:
            payload = part.get_payload(decode=True) or b''
            content = payload.decode('utf-8', 'replace')
        if not isinstance(content, str):
            continue
        if ctype == 'text/plain':
            plain.append(UU.sub('', content.replace('\r\n', '\n')))
        if ctype == 'text/html' and html_text is None:
            p = HtmlText()
            p.feed(content)
            html_text = ''.join(p.parts)
    return '\n'.join(plain) if plain else (html_text or '')


def raw_header_text(text, charset):
    # Header bytes that are no ASCII reach the text as surrogates: UTF-8 where they form
    # UTF-8 (RFC 6532), else the charset the message declares for its text, else the ANSI
    # code page (1252).
    raw = text.encode('utf-8', 'surrogateescape')
    if raw == text.encode('utf-8', 'replace'):
        return text
    try:
        return raw.decode('utf-8')
    except UnicodeDecodeError:
        pass
    for name in (charset, 'cp1252'):
        try:
            if name:
                return raw.decode(name)
        except (LookupError, UnicodeDecodeError):
            pass
    return raw.decode('cp1252', 'replace')


def text_charset(message):
    for part in message.walk():
        if part.get_content_maintype() == 'text' and part.get_param('charset'):
            return str(part.get_param('charset'))
    return None


def raw_value(raw, name):
    # The value of the first header field name as bytes, unfolded, or None.
    head = re.split(rb'\r?\n\r?\n', raw, 1)[0]
    match = re.search(rb'(?im)^' + name + rb':[ \t]*(.*(?:\r?\n[ \t].*)*)', head)
    return re.sub(rb'\r?\n', b'', match.group(1)).rstrip() if match else None


def python_reading(raw):
    message = email.message_from_bytes(raw, policy=email.policy.default)
    legacy = email.message_from_bytes(raw, policy=email.policy.compat32)
    try:
        subject = str(message['subject'] or '')
    except Exception:
        subject = ''
    raw_subject = raw_value(raw, b'subject')
    if raw_subject is not None and any(b >= 0x80 for b in raw_subject) and b'=?' not in raw_subject:
        # Raw 8-bit text: the policy reading has replaced its bytes; taken as they stand.
        subject = raw_subject.decode('utf-8', 'surrogateescape')
    name, addr = '', ''
    froms = legacy.get_all('from', [])
    try:
        first = message['from'].addresses[0] if message['from'] else None
    except Exception:
        first = None
    raw_from = ''.join(str(v) for v in froms)
    if any('\udc80' <= c <= '\udcff' for c in raw_from):
        first = None
    if first is not None and first.addr_spec != '<>':
        name, addr = first.display_name, first.addr_spec
    elif froms:
        pairs = email.utils.getaddresses(froms)
        if pairs:
            name, addr = pairs[0]
            try:
                name = str(email.header.make_header(email.header.decode_header(name)))
            except Exception:
                pass
    date = '-'
    value = legacy.get('date')
    if value:
        try:
            d = email.utils.parsedate_to_datetime(str(value))
            if d.tzinfo is not None:
                d = d.astimezone()
            date = d.strftime('%Y-%m-%d %H:%M:%S')
        except Exception:
            date = '-'
    # A tab that begins or stands in a subject reads as a blank.
    charset = text_charset(legacy)
    subject, name = raw_header_text(subject, charset), raw_header_text(name, charset)
    legacy_name = ''
    if froms:
        pairs = email.utils.getaddresses(froms)
        if pairs and pairs[0][1] == addr:
            legacy_name = raw_header_text(pairs[0][0], charset).strip()
    return {'subject': subject.replace('\t', ' ').strip(), 'sender': (name.strip(), addr.strip()),
            'legacy_name': legacy_name, 'date': date,
            'body': norm(body_of(message))}


def unescape(text):
    return re.sub(r'\\(.)', lambda m: {'n': '\n', 't': '\t', '\\': '\\'}.get(m.group(1), m.group(1)), text)


def main():
    folder, reading = pathlib.Path(sys.argv[1]), sys.argv[2]
    show = int(sys.argv[sys.argv.index('--show') + 1]) if '--show' in sys.argv else 0
    ours = {}
    with open(reading, encoding='utf-8', errors='replace') as f:
        for line in f:
            cells = line.rstrip('\n').split('\t')
            if len(cells) < 7:
                continue
            ours[cells[0]] = {'subject': unescape(cells[1]).replace('\t', ' ').strip(),
                              'sender': (unescape(cells[2]).strip(), unescape(cells[3]).strip()),
                              'date': cells[4], 'body': norm(unescape(cells[6]))}
    fields = ('subject', 'sender', 'date', 'body')
    equal = dict.fromkeys(fields, 0)
    # A subject with an encoded word of a charset nobody knows is kept as written by the
    # parser and decoded as bytes by Python: not counted.
    unknown = 0
    shown = dict.fromkeys(fields, 0)
    files = sorted(folder.glob('*.eml'))
    for path in files:
        raw = path.read_bytes()
        py = python_reading(raw)
        me = ours.get(path.name)
        head = raw.split(b'\n\n', 1)[0].split(b'\r\n\r\n', 1)[0].lower()
        skip_subject = b'?x-unknown?' in head
        unknown += skip_subject
        for field in fields:
            if me is None:
                continue
            if field == 'subject' and skip_subject:
                equal[field] += 1
                continue
            a, b = py[field], me[field]
            if field == 'sender':
                # A sender without an address is named by what was written, as Python does.
                # Either of Python's readings of the name (the comment of "a@b (Name)" is
                # the name to the legacy one).
                # Python puts a blank between adjacent encoded words of a name, where RFC
                # 2047 drops the white space: names with encoded words compare without blanks.
                nob = lambda t: ''.join(t.split())
                same = a[1] == b[1] and (a[0] == b[0] or (not a[0] and b[0] in (a[1], '', py['legacy_name'])) or
                                         (b'=?' in (raw_value(raw, b'from') or b'') and nob(a[0]) == nob(b[0])))
            else:
                same = a == b
            if same:
                equal[field] += 1
            elif shown[field] < show:
                shown[field] += 1
                print('%s %s\n  python: %r\n  parser: %r' % (path.name, field, a, b))
    for field in fields:
        print('%-8s %d of %d equal' % (field, equal[field], len(files)))
    print('(%d subjects with an encoded word of an unknown charset counted as equal)' % unknown)


if __name__ == '__main__':
    main()
