#!/usr/bin/env python3
"""Writes the messages of bench/view.sh: one of DEPTH message/rfc822
attachments nested in one another, each level with a text part of FILLER
bytes (600 levels of 16 KB make a file of about 9.7 MB), and one whose body
is a single line of LINE bytes without a place to break it.

    hostile_mail.py nested PATH [DEPTH] [FILLER]
    hostile_mail.py longline PATH [LINE]
    hostile_mail.py lines PATH [COUNT]     (COUNT lines of 76 bytes, 131072: about 10 MB)
"""
import sys


def nested(depth, filler):
    text = ("x" * 75 + "\n") * (filler // 76)
    inner = "From: level%d@example.org\nSubject: level %d\n\ninnermost\n" % (depth, depth)
    for level in range(depth - 1, -1, -1):
        inner = ("From: level%d@example.org\nSubject: level %d\nMIME-Version: 1.0\n"
                 "Content-Type: multipart/mixed; boundary=\"b%d\"\n\n"
                 "--b%d\nContent-Type: text/plain\n\n%s"
                 "--b%d\nContent-Type: message/rfc822\nContent-Disposition: attachment\n\n%s\n"
                 "--b%d--\n") % (level, level, level, level, text, level, inner, level)
    return inner


def longline(size):
    return "From: a@example.org\nSubject: one long line\n\n" + "y" * size + "\n"


def lines(count):
    return "From: a@example.org\nSubject: many lines\n\n" + ("z" * 75 + "\n") * count


def main():
    kind, path = sys.argv[1], sys.argv[2]
    if kind == "nested":
        depth = int(sys.argv[3]) if len(sys.argv) > 3 else 600
        filler = int(sys.argv[4]) if len(sys.argv) > 4 else 16 * 1024
        data = nested(depth, filler)
    elif kind == "lines":
        data = lines(int(sys.argv[3]) if len(sys.argv) > 3 else 131072)
    else:
        data = longline(int(sys.argv[3]) if len(sys.argv) > 3 else 2 * 1024 * 1024)
    with open(path, "w") as out:
        out.write(data)


if __name__ == "__main__":
    main()
