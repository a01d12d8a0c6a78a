#!/usr/bin/env python3
"""Makes the corpus that tests/view/compare_python.py reads corvane-view's
--text view of, beside Python's email package:

  python-email/   the messages of Python's own email tests, copied from the
                  Debian package libpython3.11-testsuite (PSF licence; see
                  python-email/LICENSE);
  edge/           small messages written here, one for each way today's mail
                  goes wrong for a reader (origin: this script).

The real mailboxes of tests/fixtures/ are read by the test directly.

    tests/view/corpus/make_corpus.py [--testsuite DIR]
"""

import argparse
import base64
import os
import shutil
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
TESTSUITE = "/usr/lib/python3.11/test/test_email/data"
COPYRIGHT = "/usr/share/doc/libpython3.11-testsuite/copyright"


def b64(data):
    return base64.b64encode(data).decode()


def edge_cases():
    """(file name, bytes): each shows one fault of readers of today's mail."""
    cases = {}
    head = "From: Anna Berg <anna@example.org>\nTo: Bob <bob@example.org>\nDate: Thu, 31 Dec 2026 10:00:00 +0100\n"

    def mime(name, subject, ctype, body, cte="8bit", extra=""):
        cases[name] = (head + "Subject: %s\nMIME-Version: 1.0\nContent-Type: %s\nContent-Transfer-Encoding: %s\n%s\n"
                       % (subject, ctype, cte, extra)).encode() + body

    # A UTF-8 character split between two base64 words.
    mime("split-word.eml", "=?UTF-8?B?w6nDqcM=?= =?UTF-8?B?qQ==?=", "text/plain; charset=utf-8", b"Body.\n")
    # A folded Japanese subject.
    mime("folded-japanese.eml", "=?UTF-8?B?" + b64("日本語の件名です。".encode()) + "?=\n =?UTF-8?B?"
         + b64("二行目に続きます。".encode()) + "?=", "text/plain; charset=utf-8", "本文です。\n".encode())
    # UTF-8 with one Latin-1 byte in a list footer.
    mime("utf8-latin1-footer.eml", "Footer", "text/plain; charset=utf-8",
         "Grüße aus Köln\n".encode() + b"-- \nListe f\xfcr alle\n")
    # windows-1252 with one undefined byte among curly quotes.
    mime("cp1252-undefined.eml", "Quotes", "text/plain; charset=windows-1252", b"\x93quoted\x94 \x81 \x96 end\n")
    # Shift_JIS with the circled digits of CP932.
    mime("sjis-cp932.eml", "=?shift_jis?B?" + b64("①日本".encode("cp932")) + "?=", "text/plain; charset=shift_jis",
         "①②③ 日本語\n".encode("cp932"))
    # GB2312 holding a GBK character, EUC-KR a CP949 one.
    mime("gb2312-gbk.eml", "GBK", "text/plain; charset=gb2312", "中文 镕\n".encode("gbk"))
    mime("euckr-cp949.eml", "CP949", "text/plain; charset=euc-kr", "한국 똠\n".encode("cp949"))
    # An encoded word that is not base64, and one of an unknown charset.
    mime("invalid-word.eml", "=?UTF-8?B?!!!notbase64?=", "text/plain; charset=utf-8", b"Body.\n")
    mime("unknown-charset-word.eml", "=?x-unknown?Q?caf=C3=A9?=", "text/plain; charset=utf-8", b"Body.\n")
    # Content-Type fields that cannot be read: text/plain.
    mime("content-type-text.eml", "Type text", "text", b"Shown as text.\n")
    mime("content-type-html.eml", "Type html", "<html>", b"Shown as text too.\n")
    # Base64 without its final padding.
    data = bytes((i * 7) & 0xFF for i in range(515))
    cases["base64-unpadded.eml"] = (head + "Subject: Unpadded\nMIME-Version: 1.0\n"
                                    "Content-Type: multipart/mixed; boundary=XX\n\n--XX\nContent-Type: text/plain\n\n"
                                    "See it.\n--XX\nContent-Type: application/octet-stream; name=data.bin\n"
                                    "Content-Disposition: attachment; filename=data.bin\n"
                                    "Content-Transfer-Encoding: base64\n\n" + b64(data).rstrip("=") + "\n--XX--\n").encode()
    # The Header view's copy: from the separator line, control lines in it.
    cases["header-copy.txt"] = ("From anna@example.org Thu Dec 31 10:00:00 2026\n\x01\x01\x01\x01\n" + head
                                + "Subject: =?utf-8?q?Gr=C3=BC=C3=9Fe?=\n").encode()
    # Fields above From:, as today's mail writes them.
    cases["fields-above-from.eml"] = ("Subject: Above\nDate: Thu, 31 Dec 2026 10:00:00 +0100\nTo: Bob <bob@example.org>\n"
                                      "Received: from a by b; Thu, 31 Dec 2026 10:00:00 +0100\n"
                                      "From: Anna Berg <anna@example.org>\n\nBody.\n").encode()
    # Raw 8-bit text in the header: UTF-8, and windows-1252.
    cases["raw-8bit-header.eml"] = (b"From: J\xf6rg M\xfcller <j@example.org>\nTo: =?utf-8?q?Zo=C3=AB?= <z@example.org>\n"
                                    b"Subject: caf\xc3\xa9 and =?iso-8859-1?q?na=EFve?=\n\nBody.\n")
    # A named inline text part and an invitation beside its text.
    cases["inline-named-calendar.eml"] = (head + "Subject: Invitation\nMIME-Version: 1.0\n"
                                          "Content-Type: multipart/mixed; boundary=XX\n\n--XX\n"
                                          "Content-Type: multipart/alternative; boundary=YY\n\n--YY\n"
                                          "Content-Type: text/plain\n\nCome along.\n--YY\n"
                                          "Content-Type: text/calendar; method=REQUEST; name=invite.ics\n\n"
                                          "BEGIN:VCALENDAR\nEND:VCALENDAR\n--YY--\n--XX\n"
                                          "Content-Type: text/plain; name=notes.txt\n"
                                          "Content-Disposition: inline; filename=notes.txt\n\nThe notes.\n--XX--\n").encode()
    return cases


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--testsuite", default=TESTSUITE)
    args = parser.parse_args()
    if not os.path.isdir(args.testsuite):
        sys.exit("%s is missing: apt-get install libpython3.11-testsuite" % args.testsuite)
    out = os.path.join(HERE, "python-email")
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    for name in sorted(os.listdir(args.testsuite)):
        if name.startswith("msg_") and name.endswith(".txt"):
            shutil.copyfile(os.path.join(args.testsuite, name), os.path.join(out, name))
    with open(COPYRIGHT, encoding="utf-8") as f:
        text = f.read()
    start = text.index("PYTHON SOFTWARE FOUNDATION LICENSE VERSION 2")
    end = text.index("BEOPEN.COM LICENSE AGREEMENT", start)
    with open(os.path.join(out, "LICENSE"), "w", encoding="utf-8") as f:
        f.write("The msg_*.txt files are the test messages of Python's email package,\n"
                "copied unchanged from %s (Debian package\nlibpython3.11-testsuite).\n\n" % args.testsuite)
        f.write(text[start:end].rstrip() + "\n")
    edge = os.path.join(HERE, "edge")
    shutil.rmtree(edge, ignore_errors=True)
    os.makedirs(edge)
    for name, data in edge_cases().items():
        with open(os.path.join(edge, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
