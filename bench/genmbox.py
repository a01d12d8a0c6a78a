#!/usr/bin/env python3
"""Writes a realistic mailbox for the index benchmark.

Each message has a From_ line as delivery agents write it, one to three
Received lines (some folded), Date, From, To, sometimes Cc, Subject and
Message-ID header lines, and a body of 3 to 60 lines with some empty lines.
Body lines that would begin with "From " are written as ">From ", as
delivery agents do, so every message starts at a From_ line and
grep -c '^From ' counts the messages.  The same seed gives the same file.
"""

import argparse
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


def message(rng, n, when):
    asc, rfc = dates(rng, when)
    first, last, sender = address(rng)
    head = [f"From {sender}  {asc}\n"]
    for _ in range(rng.randint(1, 3)):
        head.append(received(rng, rfc))
    head.append(f"Date: {rfc}\n")
    head.append(f"From: {from_value(rng)}\n")
    head.append(f"To: {from_value(rng)}\n")
    if rng.random() < 0.3:
        head.append(f"Cc: {from_value(rng)}, {from_value(rng)}\n")
    head.append(f"Subject: {fill_pattern(rng, rng.choice(SUBJECTS), MONTHS[time.gmtime(when).tm_mon - 1])}\n")
    head.append(f"Message-ID: <{n}.{rng.randint(10**8, 10**9)}@{rng.choice(DOMAINS)}>\n")
    if rng.random() < 0.5:
        head.append("MIME-Version: 1.0\nContent-Type: text/plain; charset=utf-8\n")
    return "".join(head) + "\n" + body(rng) + "\n"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("output")
    parser.add_argument("--messages", type=int, default=100000)
    parser.add_argument("--seed", type=int, default=1)
    args = parser.parse_args()
    rng = random.Random(args.seed)
    when = 1577836800  # 2020-01-01
    with open(args.output, "w", encoding="ascii", newline="\n") as out:
        for n in range(1, args.messages + 1):
            when += rng.randint(30, 900)
            out.write(message(rng, n, when))
    return 0


if __name__ == "__main__":
    sys.exit(main())
