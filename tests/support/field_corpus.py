#!/usr/bin/env python3
"""Writes a varied set of messages shaped like real mail, for comparing what a reader
makes of their fields: list mail, signed mail, nested multiparts, raw 8-bit headers,
folded headers, odd dates, uuencode, HTML-only mail, bounces, patches.

Usage: field_corpus.py DIR [COUNT] [SEED]   (default 300 messages, seed 1)
Writes DIR/NNNN.eml, bytes as they stand (CR LF line ends for most, LF for some).
"""
import base64
import os
import random
import sys

NAMES = ['Anna Berg', 'Jörg Müller', 'Иван Петров', 'Zoë Adams', 'Li Wei', 'Marie-Hélène Dupont',
         'Søren Kierkegaard', 'Bob', 'O\'Brien, Pat', 'Ünal Çelik']
WORDS = ('parsing message headers with the new mailer is not as simple as it looks when folding '
         'happens at every blank and tab the sender chose to put there').split()
ACCENTED = 'Grüße naïve café'.split()
SUBJECT_EXTRA = ['"quoted"', 'a > b', 'Re: [list] patch', 'Säying Hello', 'Привет мир', '“smart”',
                 'lines begining with >', 'tabs\tinside']
DATES = [
    'Wed, 15 Jul 2026 12:00:00 +0200', 'Thu, 01 Jan 2004 00:00:00 +0000', 'Mon, 1 Mar 2010 09:30:00 -0500',
    'Sun, 31 Oct 2021 02:30:00 +0100', 'Sat, 27 Mar 2021 23:59:59 -0800', 'Fri, 1 Feb 2008 10:00:00 +0530',
    'Tue, 1 Apr 2014 08:00:00 GMT', '1 Jun 1999 12:00:00 EST', 'Mon, 12 Aug 2019 16:45:12 +0000 (UTC)',
    '01 Jan 2001 00:01+0000', 'Wed, 1 Sep 2010 07:07:07 +0930', 'Fri, 25 Dec 2015 18:00:00 +1100',
]


def words(rng, n):
    return ' '.join(rng.choice(WORDS) for _ in range(n))


def body_lines(rng, n=4):
    return [words(rng, rng.randint(3, 10)) for _ in range(n)]


def address(rng):
    name = rng.choice(NAMES)
    user = ''.join(c for c in name.lower() if c.isascii() and c.isalpha())[:8] or 'user'
    return name, user + '@example.org'


def from_header(rng, name, addr):
    if all(ord(c) < 128 for c in name):
        if ',' in name or '\'' in name:
            return '"%s" <%s>' % (name, addr)
        return '%s <%s>' % (name, addr)
    return '=?utf-8?B?%s?= <%s>' % (base64.b64encode(name.encode()).decode(), addr)


def subject_header(rng, style):
    text = words(rng, rng.randint(2, 6)) + ' ' + rng.choice(SUBJECT_EXTRA + ACCENTED)
    if style == 'raw8':
        return 'Subject: ' + text, text
    if all(ord(c) < 128 for c in text):
        if rng.random() < 0.4 and ' ' in text:
            # folded at a blank, with a tab or blank beginning the next line
            i = text.index(' ')
            return 'Subject: ' + text[:i] + '\r\n' + rng.choice(['\t', ' ']) + text[i + 1:], text
        return 'Subject: ' + text, text
    return 'Subject: =?utf-8?Q?%s?=' % ''.join(
        '_' if b == 32 else ('=%02X' % b if b > 126 or b < 33 or b in b'=?_' else chr(b))
        for b in text.encode()), text


def head(rng, extra, subject_style='plain', raw_name=False):
    name, addr = address(rng)
    lines = []
    if rng.random() < 0.5:
        lines.append('Received: from mx.example.net by mail.example.org; ' + rng.choice(DATES))
    quoted = '"%s"' % name if ',' in name or '\'' in name else name
    frm = ('%s <%s>' % (quoted, addr)) if raw_name else from_header(rng, name, addr)
    lines.append('From: ' + frm)
    lines.append('To: list@example.com')
    lines.append(subject_header(rng, subject_style)[0])
    lines.append('Date: ' + rng.choice(DATES))
    lines.append('Message-ID: <%08x@example.org>' % rng.getrandbits(32))
    return lines + extra


def plain(rng):
    return head(rng, []) + [''] + body_lines(rng)


def plain_ct(rng):
    charset = rng.choice(['us-ascii', 'utf-8', 'iso-8859-1'])
    return head(rng, ['MIME-Version: 1.0', 'Content-Type: text/plain; charset=' + charset]) + [''] + body_lines(rng)


def raw8(rng):
    return head(rng, ['MIME-Version: 1.0', 'Content-Type: text/plain; charset=utf-8'], 'raw8', True) + [''] + \
        body_lines(rng)


def b64_plain(rng):
    text = '\r\n'.join(body_lines(rng)) + '\r\n'
    enc = base64.encodebytes(text.encode()).decode().replace('\n', '\r\n').rstrip().split('\r\n')
    hdr = ['Content-Type: text/plain; charset=utf-8', 'Content-Transfer-Encoding: base64']
    if rng.random() < 0.5:
        hdr.reverse()
    return head(rng, ['MIME-Version: 1.0'] + hdr) + [''] + enc


def alternative(rng):
    lines = body_lines(rng)
    b = '----=_NextPart_%06d' % rng.randint(0, 999999)
    return head(rng, ['MIME-Version: 1.0', 'Content-Type: multipart/alternative;', '\tboundary="%s"' % b]) + [
        '', 'This is a multi-part message in MIME format.', '', '--' + b,
        'Content-Type: text/plain; charset="us-ascii"', 'Content-Transfer-Encoding: 7bit', ''] + lines + [
        '', '--' + b, 'Content-Type: text/html; charset="us-ascii"', '',
        '<html><body>' + '<br>'.join(lines) + '</body></html>', '', '--' + b + '--', '']


def signed(rng):
    lines = body_lines(rng)
    b = 'sig%06d' % rng.randint(0, 999999)
    return head(rng, ['MIME-Version: 1.0', 'Content-Type: multipart/signed; micalg=pgp-sha1;',
                      ' protocol="application/pgp-signature"; boundary="%s"' % b]) + [
        '', '--' + b, 'Content-Type: text/plain; charset=us-ascii', 'Content-Disposition: inline', ''] + lines + [
        '', '--' + b, 'Content-Type: application/pgp-signature; name="signature.asc"', '',
        '-----BEGIN PGP SIGNATURE-----', 'iD8DBQFB', '-----END PGP SIGNATURE-----', '', '--' + b + '--', '']


def nested_list(rng):
    lines = body_lines(rng)
    outer, inner = 'outer%05d' % rng.randint(0, 99999), 'inner%05d' % rng.randint(0, 99999)
    return head(rng, ['MIME-Version: 1.0', 'Content-Type: multipart/mixed; boundary="%s"' % outer]) + [
        '', '--' + outer, 'Content-Type: multipart/signed; protocol="application/pgp-signature";',
        '\tmicalg=pgp-sha256; boundary="%s"' % inner, '', '', '--' + inner,
        'Content-Type: text/plain; charset=us-ascii', 'Content-Transfer-Encoding: 7bit', ''] + lines + [
        '', '--' + inner, 'Content-Type: application/pgp-signature', '', 'sig', '--' + inner + '--', '',
        '--' + outer, 'Content-Type: text/plain; charset="us-ascii"', 'Content-Disposition: inline', '',
        '_______________________________________________', 'list mailing list', '--' + outer + '--', '']


def headerless_part(rng):
    lines = body_lines(rng)
    b = 'hl%05d' % rng.randint(0, 99999)
    return head(rng, ['MIME-Version: 1.0', 'Content-Type: multipart/mixed; boundary="%s"' % b]) + [
        '', '--' + b, ''] + lines + ['--' + b, 'Content-Type: application/octet-stream; name="a.bin"',
                                     'Content-Transfer-Encoding: base64', '', 'AAAA', '--' + b + '--', '']


def inline_file(rng):
    lines = body_lines(rng)
    b = 'if%05d' % rng.randint(0, 99999)
    return head(rng, ['MIME-Version: 1.0', 'Content-Type: multipart/mixed; boundary="%s"' % b]) + [
        '', '--' + b, 'Content-Type: text/plain; charset=us-ascii; name="notes.txt"',
        'Content-Disposition: inline; filename="notes.txt"', ''] + lines + ['--' + b + '--', '']


def bounce(rng):
    lines = body_lines(rng, 2)
    return head(rng, []) + [''] + lines + ['', '----- Original message -----', 'Content-Type: text/plain',
                                           'Subject: quoted', ''] + body_lines(rng, 2)


def patch(rng):
    lines = body_lines(rng, 2) + ['lines begining with > are quoted', '+    .write_begin = foo_write_begin,',
                                  '-    begin = 0;'] + body_lines(rng, 2)
    return head(rng, []) + [''] + lines


def uuencoded(rng):
    return head(rng, []) + [''] + body_lines(rng, 2) + ['', 'begin 644 hello.txt', '%2&5L;&\\@=V]R;&0*', '`',
                                                        'end', '']


def html_only(rng):
    lines = body_lines(rng)
    return head(rng, ['MIME-Version: 1.0', 'Content-Type: text/html; charset=utf-8']) + [
        '', '<html><head><title>t</title></head><body>', '<form><input value="a>b"></form>'] + \
        ['<p>%s</p>' % l for l in lines] + ['</body></html>']


def folded_to(rng):
    return head(rng, [])[:-1] + ['Cc: a@example.org,', 'Reply-To: b@example.org'] + [''] + body_lines(rng)


def odd_date(rng):
    lines = head(rng, [])
    choice = rng.choice(['Date: Thu Jan 01 00:00:10 +0000', 'Date: Pn, 29 paX 2007 10:00:00 +0100',
                         'Date: Mon, 5 Jan 2009\r\n 10:11:12 +0100 (CET)', 'Date: 01 Jan 2001 00:01+0000',
                         'Date: Tue, 1 Mar 2022 10:00:00 +0100 (Central European Standard Time)'])
    lines = [l if not l.startswith('Date:') else choice for l in lines]
    return lines + [''] + body_lines(rng)


def odd_sender(rng):
    lines = head(rng, [])
    choice = rng.choice(['From: foo', 'From: Moderator <moderator>', 'From: MAILER DAEMON <>',
                         'From: joe@example.org (Joe Q. Public)', 'From: a@example.org, b@example.org',
                         'From: "Team (ops)" <ops@example.org>'])
    return [l if not l.startswith('From:') else choice for l in lines] + [''] + body_lines(rng)


KINDS = [plain, plain_ct, raw8, b64_plain, alternative, signed, nested_list, headerless_part, inline_file,
         bounce, patch, uuencoded, html_only, folded_to, odd_date, odd_sender]


def main():
    out = sys.argv[1]
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 300
    rng = random.Random(int(sys.argv[3]) if len(sys.argv) > 3 else 1)
    os.makedirs(out, exist_ok=True)
    for i in range(count):
        kind = KINDS[i % len(KINDS)]
        lines = kind(rng)
        end = '\n' if rng.random() < 0.15 else '\r\n'
        text = end.join(l.replace('\r\n', end) for l in lines) + end
        with open(os.path.join(out, '%04d.eml' % i), 'wb') as f:
            f.write(text.encode('utf-8'))


if __name__ == '__main__':
    main()
