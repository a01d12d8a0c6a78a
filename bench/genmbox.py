#!/usr/bin/env python3
"""Writes a realistic mailbox for the index benchmark.

Each message has a From_ line as delivery agents write it, one to three
Received lines (some folded), Date, From, To, sometimes Cc, Subject and
Message-ID header lines, and a body of 3 to 60 lines with some empty lines.
Body lines that would begin with "From " are written as ">From ", as
delivery agents do, so every message starts at a From_ line and
grep -c '^From ' counts the messages.  The same seed gives the same file.

--small writes short messages instead (one Received line, two to six body
lines: about 570 bytes a message), where the cost a message shows rather
than the cost a byte.  --encoded writes every Subject and every sender's
name as encoded words, as mail from all over the world has them: mostly
UTF-8 in B and Q encoding, ISO-8859-1 and -15, windows-1252 and US-ASCII,
with some other charsets, long subjects in several words and folded.
Without either option the file is the same as before they existed.
"""

import argparse
import base64
import random
import sys
import time

FIRST = ["Ann", "Bob", "Carla", "Dmitri", "Eve", "Farid", "Grace", "Hiro", "Ines", "Jon", "Kemal", "Lena",
         "Mateo", "Nadia", "Otto", "Priya", "Quinn", "Rosa", "Sven", "Tara", "Umar", "Vera", "Wen", "Yusuf"]
LAST = ["Andersen", "Baptiste", "Castillo", "Dubois", "Eriksen", "Fischer", "Garcia", "Hoffmann", "Ivanova",
        "Jensen", "Kowalski", "Lindqvist", "Moreau", "Nakamura", "Okafor", "Petrov", "Rossi", "Schmidt",
        "Tanaka", "Urquhart", "Vasquez", "Weber", "Yilmaz", "Zhang"]
DOMAINS = ["example.org", "mail.example.com", "lists.example.net", "corp.example", "uni.example.edu",
           "post.example.de", "example.co.uk", "dev.example.io"]
HOSTS = ["mx1", "mx2", "smtp", "relay", "mail", "in", "gw"]
DAYS = ["Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"]
MONTHS = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"]
ZONES = ["+0000", "+0100", "+0200", "-0500", "-0800", "+0530", "+0900"]
WORDS = ("the of and to in is that for it as was with be by on not he this are or his from at which but have an "
         "they you were her one all we can there been if more when will would who so no patch kernel build "
         "release mailbox index message thread reply list review change commit branch merge test fix issue "
         "driver memory buffer config option default value report question answer meeting schedule draft "
         "attached document version update support server client network file directory user account").split()
SUBJECTS = ["Meeting on {day}", "Re: {w} {w} problem", "[PATCH {n}/{m}] {w}: {w} the {w}",
            "Question about {w} {w}", "Re: Re: {w} {w} {w}", "Fwd: {w} report for {mon}", "{w} {w} update",
            "Minutes of the {w} meeting", "Re: [{w}] {w} {w} {w} {w}", "Invitation: {w} {w}"]


# Texts that want encoding: accented Latin, the euro sign, Cyrillic, Greek,
# Japanese.  Each charset gets the texts it can hold.
LATIN1_WORDS = ["Grüße", "café", "résumé", "Änderung", "naïve", "Überprüfung", "señor", "façade", "Bücher",
                "crème", "Straße", "déjà", "vu", "Müller", "Øresund", "Ålborg", "año", "Lösung", "für", "über"]
LATIN9_WORDS = LATIN1_WORDS + ["€", "€100", "Œuvre", "œil"]
CP1252_WORDS = LATIN9_WORDS + ["“quoted”", "it’s", "–", "…"]
UTF8_WORDS = CP1252_WORDS + ["Привет", "мир", "Ελληνικά", "日本語", "メール", "会議", "한국어", "😀", "✓", "Zürich"]
LATIN2_WORDS = ["Łódź", "źródło", "Příliš", "žluťoučký", "kůň", "Węgry", "szőlő"]
KOI8_WORDS = ["Привет", "мир", "письмо", "отчёт", "встреча"]
FIRST_ACCENTED = ["Jörg", "Zoë", "José", "François", "Søren", "Ana", "Renée", "Björn", "Çelik", "Mónica", "Ines"]
LAST_ACCENTED = ["Müller", "Gonçalves", "Pérez", "Nørgaard", "Dvořák", "Lindqvist", "Öztürk", "Ibáñez", "Weiß"]
# charset, encoding, words, share: what the headers of a large mailbox hold.
CHARSETS = [("UTF-8", "B", UTF8_WORDS, 38), ("UTF-8", "Q", UTF8_WORDS, 22), ("utf-8", "B", UTF8_WORDS, 5),
            ("ISO-8859-1", "Q", LATIN1_WORDS, 12), ("iso-8859-1", "B", LATIN1_WORDS, 2),
            ("ISO-8859-15", "Q", LATIN9_WORDS, 5), ("windows-1252", "Q", CP1252_WORDS, 7),
            ("Windows-1252", "B", CP1252_WORDS, 2), ("US-ASCII", "Q", None, 4),
            ("ISO-8859-2", "Q", LATIN2_WORDS, 2), ("KOI8-R", "B", KOI8_WORDS, 1)]


def codec(charset):
    return charset.lower().replace("windows-", "cp")


def fits(text, charset):
    try:
        text.encode(codec(charset))
        return True
    except UnicodeEncodeError:
        return False





def encode_as(text, charset, enc):
    data = text.encode(codec(charset))
    # Pieces of at most 45 bytes, each an encoded word of its own.
    pieces, i = [], 0
    while i < len(data):
        j = min(len(data), i + 45)
        if charset.upper() == "UTF-8":
            while j < len(data) and (data[j] & 0xC0) == 0x80:
                j -= 1
        pieces.append(data[i:j])
        i = j
    out = []
    for piece in pieces:
        if enc == "B":
            body = base64.b64encode(piece).decode("ascii")
        else:
            body = "".join(chr(b) if (0x30 <= b < 0x7F and chr(b) not in "=?_") else "_" if b == 0x20 else f"={b:02X}"
                           for b in piece)
        out.append(f"=?{charset}?{enc}?{body}?=")
    return out


def charset_words(rng):
    charset, enc, words, _ = rng.choices(CHARSETS, weights=[c[3] for c in CHARSETS])[0]
    return charset, enc, words


def encoded_subject(rng, plain):
    charset, enc, accented = charset_words(rng)
    parts = plain.split(" ")
    if accented:
        for _ in range(rng.randint(1, 3)):
            parts.insert(rng.randrange(len(parts) + 1), rng.choice(accented))
    words = encode_as(" ".join(parts), charset, enc)
    # Long subjects come folded, one encoded word a line.
    sep = "\n " if len(words) > 1 and rng.random() < 0.7 else " "
    return sep.join(words)


def encoded_name(rng):
    charset, enc, accented = charset_words(rng)
    first = [w for w in FIRST_ACCENTED if fits(w, charset)]
    last = [w for w in LAST_ACCENTED if fits(w, charset)]
    if accented is None or charset in ("ISO-8859-2", "KOI8-R"):
        name = f"{rng.choice(FIRST)} {rng.choice(LAST)}"
    else:
        name = f"{rng.choice(first)} {rng.choice(last)}"
    if charset in ("ISO-8859-2", "KOI8-R"):
        name = rng.choice(accented) + " " + name
    return " ".join(encode_as(name, charset, enc))


def encoded_from(rng):
    first, last, addr = address(rng)
    name = encoded_name(rng)
    if rng.random() < 0.8:
        return f"{name} <{addr}>"
    return f"{addr} ({name})"


def small_message(rng, n, when, encoded):
    asc, rfc = dates(rng, when)
    first, last, sender = address(rng)
    host = rng.choice(HOSTS)
    head = [f"From {sender}  {asc}\n",
            f"Received: from {host}.{rng.choice(DOMAINS)} by {rng.choice(HOSTS)}.{rng.choice(DOMAINS)}"
            f" with ESMTP id {''.join(rng.choices('0123456789ABCDEF', k=10))}; {rfc}\n",
            f"Date: {rfc}\n",
            f"From: {encoded_from(rng) if encoded else from_value(rng)}\n",
            f"To: {from_value(rng)}\n"]
    subject = fill_pattern(rng, rng.choice(SUBJECTS), MONTHS[time.gmtime(when).tm_mon - 1])
    head.append(f"Subject: {encoded_subject(rng, subject) if encoded else subject}\n")
    head.append(f"Message-ID: <{n}.{rng.randint(10**8, 10**9)}@{rng.choice(DOMAINS)}>\n")
    if rng.random() < 0.5:
        head.append("MIME-Version: 1.0\nContent-Type: text/plain; charset=utf-8\n")
    lines = [words(rng, rng.randint(3, 11)) for _ in range(rng.randint(2, 6))]
    text = "".join((">" + line if line.startswith("From ") else line) + "\n" for line in lines)
    return "".join(head) + "\n" + text + "\n"


def address(rng):
    first, last = rng.choice(FIRST), rng.choice(LAST)
    return first, last, f"{first.lower()}.{last.lower()}@{rng.choice(DOMAINS)}"


def from_value(rng):
    first, last, addr = address(rng)
    form = rng.randrange(4)
    if form == 0:
        return f"{first} {last} <{addr}>"
    if form == 1:
        return f"{addr} ({first} {last})"
    if form == 2:
        return f'"{last}, {first}" <{addr}>'
    return addr


def dates(rng, when):
    t = time.gmtime(when)
    asc = f"{DAYS[t.tm_wday]} {MONTHS[t.tm_mon - 1]} {t.tm_mday:2d} {t.tm_hour:02d}:{t.tm_min:02d}:{t.tm_sec:02d} {t.tm_year}"
    rfc = (f"{DAYS[t.tm_wday]}, {t.tm_mday} {MONTHS[t.tm_mon - 1]} {t.tm_year} "
           f"{t.tm_hour:02d}:{t.tm_min:02d}:{t.tm_sec:02d} {rng.choice(ZONES)}")
    return asc, rfc


def words(rng, n):
    return " ".join(rng.choices(WORDS, k=n))


def fill_pattern(rng, pattern, month):
    out = pattern.replace("{day}", rng.choice(DAYS)).replace("{mon}", month)
    out = out.replace("{n}", str(rng.randint(1, 9))).replace("{m}", str(rng.randint(9, 20)))
    while "{w}" in out:
        out = out.replace("{w}", rng.choice(WORDS), 1)
    return out


def received(rng, asc_rfc):
    host = f"{rng.choice(HOSTS)}.{rng.choice(DOMAINS)}"
    by = f"{rng.choice(HOSTS)}{rng.randint(1, 9)}.{rng.choice(DOMAINS)}"
    ip = ".".join(str(rng.randint(1, 254)) for _ in range(4))
    ident = "".join(rng.choices("0123456789ABCDEF", k=12))
    if rng.random() < 0.5:
        return (f"Received: from {host} ({host} [{ip}])\n\tby {by} (Postfix) with ESMTPS id {ident}\n"
                f"\tfor <inbox@{rng.choice(DOMAINS)}>; {asc_rfc}\n")
    return f"Received: from {host} ([{ip}]) by {by} with ESMTP id {ident}; {asc_rfc}\n"


def body(rng):
    lines = []
    for _ in range(rng.randint(3, 60)):
        r = rng.random()
        if r < 0.12:
            lines.append("")
        elif r < 0.18:
            lines.append("> " + words(rng, rng.randint(3, 12)))
        else:
            text = words(rng, rng.randint(3, 11))
            if text.startswith("from "):
                text = text.capitalize()
            lines.append(text)
    out = []
    for line in lines:
        if line.startswith("From "):
            line = ">" + line
        out.append(line + "\n")
    return "".join(out)


def message(rng, n, when, encoded=False):
    asc, rfc = dates(rng, when)
    first, last, sender = address(rng)
    head = [f"From {sender}  {asc}\n"]
    for _ in range(rng.randint(1, 3)):
        head.append(received(rng, rfc))
    head.append(f"Date: {rfc}\n")
    head.append(f"From: {encoded_from(rng) if encoded else from_value(rng)}\n")
    head.append(f"To: {from_value(rng)}\n")
    if rng.random() < 0.3:
        head.append(f"Cc: {from_value(rng)}, {from_value(rng)}\n")
    subject = fill_pattern(rng, rng.choice(SUBJECTS), MONTHS[time.gmtime(when).tm_mon - 1])
    head.append(f"Subject: {encoded_subject(rng, subject) if encoded else subject}\n")
    head.append(f"Message-ID: <{n}.{rng.randint(10**8, 10**9)}@{rng.choice(DOMAINS)}>\n")
    if rng.random() < 0.5:
        head.append("MIME-Version: 1.0\nContent-Type: text/plain; charset=utf-8\n")
    return "".join(head) + "\n" + body(rng) + "\n"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("output")
    parser.add_argument("--messages", type=int, default=100000)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--small", action="store_true", help="short messages (about 570 bytes each)")
    parser.add_argument("--encoded", action="store_true", help="every subject and sender name encoded words")
    args = parser.parse_args()
    rng = random.Random(args.seed)
    when = 1577836800  # 2020-01-01
    with open(args.output, "w", encoding="ascii", newline="\n") as out:
        for n in range(1, args.messages + 1):
            when += rng.randint(30, 900)
            if args.small:
                out.write(small_message(rng, n, when, args.encoded))
            else:
                out.write(message(rng, n, when, args.encoded))
    return 0


if __name__ == "__main__":
    sys.exit(main())
