#!/usr/bin/env python3
"""corvane-send run for real, as the mail program starts it: with stand-in
sendmail programs that record their arguments and input (one that takes the
message, one that exits 75, one that hangs, one that is missing) and with
--mbox.  What they got is read back with Python's email package
(policy=default), the mailboxes with mailbox.mbox and with s-nail."""

import argparse
import email
import email.policy
import mailbox
import os
import re
import shutil
import stat
import subprocess
import sys
import tempfile
import time

FAILURES = []


def expect(condition, what):
    if not condition:
        FAILURES.append(what)
    return condition


def write(path, data, mode=0o644):
    with open(path, "wb") as out:
        out.write(data if isinstance(data, bytes) else data.encode("utf-8"))
    os.chmod(path, mode)


def read(path):
    with open(path, "rb") as f:
        return f.read()


class Work:
    def __init__(self, send, root):
        self.send = send
        self.root = root
        self.home = os.path.join(root, "home")
        os.mkdir(self.home)
        self.count = 0

    def mailer(self, status=0, hang=False):
        """A sendmail stand-in; returns its path and the directory it writes to."""
        self.count += 1
        out = os.path.join(self.root, "mailer%d" % self.count)
        os.mkdir(out)
        script = os.path.join(out, "sendmail")
        lines = ["#!/bin/sh",
                 "for a in \"$@\"; do printf '%s\\0' \"$a\"; done > '" + out + "/argv'",
                 "cat > '%s/stdin'" % out]
        if hang:
            lines += ["sleep 300 &", "echo $! > '%s/helper.pid'" % out, "wait"]
        lines += ["echo 'stand-in: status %d' >&2" % status, "exit %d" % status]
        write(script, "\n".join(lines) + "\n", 0o755)
        return script, out

    def copy(self, text):
        self.count += 1
        path = os.path.join(self.root, "tmp%04d.tqx" % self.count)
        write(path, text)
        return path

    def run(self, *args, timeout=60):
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "SENDMAIL")}
        env["HOME"] = self.home
        env["TZ"] = "UTC"
        start = time.time()
        result = subprocess.run([self.send] + list(args), env=env, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, timeout=timeout)
        return result.returncode, result.stderr.decode("utf-8", "replace"), time.time() - start

    @property
    def dead_letter(self):
        return os.path.join(self.home, "dead.letter")


def parse(data):
    return email.message_from_bytes(data, policy=email.policy.default)


def addresses(message, name):
    header = message[name]
    if header is None:
        return None
    return [(a.display_name, a.addr_spec) for a in header.addresses]


def s_nail_count(path, home):
    """The number of messages s-nail lists in its header summary."""
    result = subprocess.run(["s-nail", "-:/", "-#", "-R", "-H", "-Sheadline=@%m@ %s", "-f", path],
                            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            env={"HOME": home, "PATH": os.environ.get("PATH", "/usr/bin:/bin"), "LC_ALL": "C.UTF-8"},
                            timeout=30)
    return len(re.findall(rb"@ *\d+@", result.stdout))


# The message as the user wrote it, and its mailer copy in the three forms
# the mail program has written or writes.
FROM = ("J\u00fcrgen M\u00fcller", "jm@pc7.example.org")
TO = ["bob@example.org", '"Lee, Ann" <ann@example.org>', "Zo\u00eb \u00c4rger <zoe@example.org>"]
TO_PARSED = [("", "bob@example.org"), ("Lee, Ann", "ann@example.org"), ("Zo\u00eb \u00c4rger", "zoe@example.org")]
CC = ["team: carl@example.org, dan@example.org;", "fay@example.org (Fay)"] + \
     ["list-member-%02d@lists.example.org" % i for i in range(8)]
BCC = ["eve@example.org"]
SUBJECT = "Gr\u00fc\u00dfe aus K\u00f6ln \u2013 the minutes, and a subject long enough to be folded over two lines"
BODY = "Hallo Ann,\n\nFrom the minutes: caf\u00e9 at 10.\n>From quoted\n.\nBis bald\n"


def address_lines(keyword, entries, form):
    if form == "words":  # one word a line, commas dropped
        words = " ".join(entries).replace(",", " ").split()
        return "%s %s\n" % (keyword, words[0]) + "".join("    %s\n" % w for w in words[1:])
    sep = "," if form == "commas" else ""
    return "%s %s%s\n" % (keyword, entries[0], sep if len(entries) > 1 else "") + "".join(
        "    %s%s\n" % (e, sep if i + 1 < len(entries) - 1 else "") for i, e in enumerate(entries[1:]))


def mailer_copy(form, body=BODY, sender='"%s" <%s>' % FROM, subject=SUBJECT, extra=""):
    return ("X-Mailer: Corvane V1.01\nDate: Mon, 06 Jan 1992 14:05:09 +0530\nFrom: %s\n" % sender
            + address_lines("To:", TO, form) + address_lines("Cc:", CC, form) + address_lines("Bcc:", BCC, form)
            + "Subject: %s\n%s\n%s" % (subject, extra, body))


def escaped(body):
    """The body as a mailbox holds it: lines that begin with "From " get a '>'."""
    return re.sub(r"(?m)^From ", ">From ", body)


def check_sent(data, what, body=BODY, to=TO_PARSED, charset="utf-8"):
    """The message a mailer got, read as a strict reader reads it."""
    message = parse(data)
    expect(not message.defects, "%s: defects %r" % (what, message.defects))
    expect(message["Bcc"] is None and b"eve@example.org" not in data, "%s: the Bcc shows in the message" % what)
    expect(str(message["Subject"]) == SUBJECT, "%s: Subject %r" % (what, str(message["Subject"])))
    expect(addresses(message, "From") == [FROM], "%s: From %r" % (what, addresses(message, "From")))
    expect(addresses(message, "To") == to, "%s: To %r" % (what, addresses(message, "To")))
    cc = addresses(message, "Cc")
    # a comment is no display name to a strict reader: it stays in the text
    expect(b"fay@example.org (Fay)" in data, "%s: the comment after fay was lost" % what)
    wanted_cc = [("", "carl@example.org"), ("", "dan@example.org"), ("", "fay@example.org")] + \
        [("", "list-member-%02d@lists.example.org" % i) for i in range(8)]
    expect(cc == wanted_cc, "%s: Cc %r" % (what, cc))
    expect(message["Cc"].groups[0].display_name == "team", "%s: the Cc group lost its name" % what)
    expect(str(message["Date"]) == "Mon, 06 Jan 1992 14:05:09 +0530", "%s: Date %r" % (what, str(message["Date"])))
    message_id = str(message["Message-ID"] or "")
    expect(re.fullmatch(r"<[^<>@\s]+@pc7\.example\.org>", message_id) is not None, "%s: Message-ID %r" % (what, message_id))
    expect(message.get_content_type() == "text/plain", "%s: type %s" % (what, message.get_content_type()))
    expect(message.get_content_charset() == charset, "%s: charset %r" % (what, message.get_content_charset()))
    expect(message.get_content() == body, "%s: body %r" % (what, message.get_content()))
    header = data.split(b"\n\n", 1)[0]
    for line in header.split(b"\n"):
        expect(len(line) <= 78, "%s: header line of %d bytes: %r" % (what, len(line), line))
        expect(all(b < 0x80 for b in line), "%s: header line not ASCII: %r" % (what, line))
    return message


def test_sendmail_gets_the_message_right(w):
    for form in ("words", "commas", "plain"):
        mailer, out = w.mailer()
        copy = w.copy(mailer_copy(form))
        before = read(copy)
        rc, err, _ = w.run("--sendmail", mailer, "-t", "-f", copy)
        if not expect(rc == 0, "%s form: exit status %d: %s" % (form, rc, err)):
            continue
        argv = read(os.path.join(out, "argv")).split(b"\0")[:-1]
        recipients = ["bob@example.org", "ann@example.org", "zoe@example.org", "carl@example.org",
                      "dan@example.org", "fay@example.org"] + \
            ["list-member-%02d@lists.example.org" % i for i in range(8)] + ["eve@example.org"]
        expect(argv == [b"-i", b"-f", FROM[1].encode(), b"--"] + [r.encode() for r in recipients],
               "%s form: argv %r" % (form, argv))
        data = read(os.path.join(out, "stdin"))
        # one word a line cannot say where "Lee, Ann" had its comma
        to = TO_PARSED if form != "words" else [TO_PARSED[0], ("Lee Ann", "ann@example.org"), TO_PARSED[2]]
        check_sent(data, "%s form" % form, to=to)
        expect(read(copy) == before, "%s form: the mailer copy was changed" % form)
    expect(not os.path.exists(w.dead_letter), "a dead.letter after sendings that worked")


def test_bodies_that_need_other_labels(w):
    cases = [
        ("text not valid UTF-8", "Gr\u00fc\u00dfe, caf\u00e9\n".encode("latin-1"), "Gr\u00fc\u00dfe, caf\u00e9\n",
         "iso-8859-1", "8bit"),
        ("a line over 998 bytes", ("\u00e9" + "z" * 1200 + " \nend \n").encode(), "\u00e9" + "z" * 1200 + " \nend \n",
         "utf-8", "quoted-printable"),
    ]
    for what, body, text, charset, cte in cases:
        mailer, out = w.mailer()
        copy = w.copy(mailer_copy("commas", body="").encode() + body)
        rc, err, _ = w.run("--sendmail", mailer, "-t", "-f", copy)
        if not expect(rc == 0, "%s: exit status %d: %s" % (what, rc, err)):
            continue
        data = read(os.path.join(out, "stdin"))
        message = check_sent(data, what, body=text, charset=charset)
        expect(message["Content-Transfer-Encoding"] == cte, "%s: CTE %r" % (what, message["Content-Transfer-Encoding"]))
        expect(max(len(l) for l in data.split(b"\n")) <= 998, "%s: a line over 998 bytes on the wire" % what)

    # plain ASCII gets no labels; a message in MIME form is left as written
    mailer, out = w.mailer()
    copy = w.copy("From: a@pc7.example.org\nTo: b@example.org\nSubject: plain\n\nplain text\n")
    expect(w.run("--sendmail", mailer, "-t", "-f", copy)[0] == 0, "plain: not sent")
    data = read(os.path.join(out, "stdin"))
    expect(b"MIME-Version" not in data and data.endswith(b"\n\nplain text\n"), "plain: %r" % data)
    own = ("From: a@pc7.example.org\nTo: b@example.org\nSubject: =?UTF-8?Q?caf=C3=A9?=\nMIME-Version: 1.0\n"
           "Content-Type: text/plain; charset=UTF-8\nContent-Transfer-Encoding: quoted-printable\n\ncaf=C3=A9\n")
    mailer, out = w.mailer()
    expect(w.run("--sendmail", mailer, "-t", "-f", w.copy(own))[0] == 0, "MIME form: not sent")
    data = read(os.path.join(out, "stdin")).decode()
    expect(re.sub(r"Message-ID: <[^>]+>\n", "", data) == own, "MIME form changed: %r" % data)
    expect(parse(data.encode()).get_content() == "caf\u00e9\n", "MIME form: body")


class Record:
    """A message of a mailbox: its From_ line and its text read strictly."""

    def __init__(self, box, key):
        self.from_line = box.get_message(key).get_from()
        self.message = parse(box.get_bytes(key))


def records(path):
    if not os.path.exists(path):
        return []
    box = mailbox.mbox(path, create=False)
    return [Record(box, key) for key in box.keys()]


def dead_letter_messages(w):
    return records(w.dead_letter)


ENCODED_WORD = re.compile(rb"=\?[^?\s]+\?[BbQq]\?[^?\s]*\?=")


def test_hard_headers_go_out_well_formed(w):
    """Fields that need folding or encoding: every line within 998 bytes,
    header lines within 78 (each of these fields has blanks or encoded
    words to fold at), every encoded word within 75 characters, no 8-bit
    byte in the header, no bare CR, and a strict reader finds no defect and
    reads back what was written."""
    mixed = "Re: [list] " + " ".join(["\u0420\u0443\u0441\u0441\u043a\u0438\u0439 \u4e2d\u6587 \u00c5ngstr\u00f6m "
                                      "\u05e2\u05d1\u05e8\u05d9\u05ea"] * 3)
    cases = [  # what, the subject written, the subject read back when not the same
        ("a 1,280-character ASCII subject", " ".join(["word%03d" % i for i in range(160)]), None),
        ("CJK text without blanks", "\u65e5\u672c\u8a9e\u306e\u4ef6\u540d\u3067\u3059\u3002" * 12, None),
        ("a typed encoded word beside accented text", "=?UTF-8?Q?caf=C3=A9?= \u00e9t\u00e9 and more",
         "caf\u00e9 \u00e9t\u00e9 and more"),
        ("accented text beside a typed encoded word", "d\u00e9j\u00e0 vu =?UTF-8?Q?caf=C3=A9?=", "d\u00e9j\u00e0 vu caf\u00e9"),
        ("a word of 1,500 characters", "x" * 1500 + " end", None),
        ("mixed scripts", mixed, None),
    ]
    for what, subject, shown in cases:
        shown = shown or subject
        mailer, out = w.mailer()
        body = "line one\rline two\r\nline three\n"
        copy = w.copy(mailer_copy("commas", subject=subject, body="").encode() + body.encode())
        rc, err, _ = w.run("--sendmail", mailer, "-t", "-f", copy)
        if not expect(rc == 0, "%s: exit status %d: %s" % (what, rc, err)):
            continue
        data = read(os.path.join(out, "stdin"))
        header = data.split(b"\n\n", 1)[0]
        expect(max(len(l) for l in data.split(b"\n")) <= 998, "%s: a line over 998 bytes" % what)
        for line in header.split(b"\n"):
            expect(len(line) <= 78, "%s: header line of %d bytes: %r" % (what, len(line), line[:100]))
            expect(all(b < 0x80 for b in line), "%s: header line not ASCII: %r" % (what, line[:100]))
        for word in ENCODED_WORD.findall(header):
            expect(len(word) <= 75, "%s: encoded word of %d characters" % (what, len(word)))
        expect(b"\r" not in data, "%s: a bare CR went to sendmail" % what)
        message = parse(data)
        expect(not message.defects, "%s: defects %r" % (what, message.defects))
        for name in message.keys():
            defects = getattr(message[name], "defects", ())
            expect(not defects, "%s: defects in %s: %r" % (what, name, defects))
        expect(str(message["Subject"]) == shown, "%s: Subject read back as %r" % (what, str(message["Subject"])[:120]))
        expect(message.get_content() == "line one\nline two\nline three\n", "%s: body %r" % (what, message.get_content()))


def test_failures_keep_the_message(w):
    kept = 0
    mailer75, out75 = w.mailer(status=75)
    hanging, outhang = w.mailer(hang=True)
    cases = [
        ("a mailer that exits 75", ["--sendmail", mailer75], 75, "exit status 75"),
        ("a mailer that is missing", ["--sendmail", os.path.join(w.root, "no-such-sendmail")], 69,
         "Could not start the mailer"),
        ("a mailer that hangs", ["--sendmail", hanging, "--timeout", "2"], 75, "did not finish within 2 seconds"),
    ]
    for what, args, status, words in cases:
        copy = w.copy(mailer_copy("commas"))
        rc, err, took = w.run(*(args + ["-t", "-f", copy]))
        expect(rc == status, "%s: exit status %d, not %d" % (what, rc, status))
        expect(words in err, "%s: stderr %r" % (what, err))
        expect("kept in %s" % w.dead_letter in err, "%s: stderr names no dead.letter: %r" % (what, err))
        kept += 1
        messages = dead_letter_messages(w)
        if expect(len(messages) == kept, "%s: dead.letter holds %d messages, not %d" % (what, len(messages), kept)):
            last = messages[-1].message
            expect(addresses(last, "Bcc") == [("", "eve@example.org")], "%s: the kept copy lost its Bcc" % what)
            expect(str(last["Subject"]) == SUBJECT, "%s: kept Subject %r" % (what, str(last["Subject"])))
            expect(last.get_content() == escaped(BODY), "%s: kept body %r" % (what, last.get_content()))
            expect(messages[-1].from_line.startswith(FROM[1] + " "), "%s: From_ %r" % (what, messages[-1].from_line))
        if what == "a mailer that hangs":
            expect(took < 15, "the hanging mailer took %.1f s to stop" % took)
            helper = int(read(os.path.join(outhang, "helper.pid")))
            gone = False
            for _ in range(100):
                try:
                    os.kill(helper, 0)
                except ProcessLookupError:
                    gone = True
                    break
                time.sleep(0.05)
            expect(gone, "the hanging mailer's helper is still running")
    expect(stat.S_IMODE(os.stat(w.dead_letter).st_mode) == 0o600, "dead.letter is not 0600")
    expect(s_nail_count(w.dead_letter, w.home) == kept, "s-nail lists %d kept messages" % s_nail_count(w.dead_letter, w.home))

    # A sender with an empty machine part is refused before any mailer runs.
    mailer, out = w.mailer()
    copy = w.copy(mailer_copy("commas", sender='"Ann Lee" <ann@.example.org>'))
    rc, err, _ = w.run("--sendmail", mailer, "-t", "-f", copy)
    expect(rc == 65, "a bad sender: exit status %d" % rc)
    expect("ann@.example.org" in err and "not a valid" in err, "a bad sender: stderr %r" % err)
    expect(not os.path.exists(os.path.join(out, "argv")), "a bad sender: the mailer was run")
    expect(len(dead_letter_messages(w)) == kept + 1, "a bad sender: not kept")

    # No recipient at all, the file unreadable, a bad command line.
    rc, err, _ = w.run("--sendmail", mailer, "-t", "-f", w.copy("From: a@x.org\nSubject: s\n\nx\n"))
    expect(rc == 65 and "no recipient" in err, "no recipient: %d %r" % (rc, err))
    expect(w.run("-t", "-f", os.path.join(w.root, "missing"))[0] == 66, "a missing message file")
    expect(w.run("-t")[0] == 64, "no -f")
    expect(w.run("--timeout", "soon", "-f", copy)[0] == 64, "a bad --timeout")

    # dead.letter that is a link to nowhere: refused, the copy is named.
    os.rename(w.dead_letter, w.dead_letter + ".old")
    os.symlink(os.path.join(w.root, "elsewhere"), w.dead_letter)
    mailer75b, _ = w.mailer(status=75)
    copy = w.copy(mailer_copy("commas"))
    rc, err, _ = w.run("--sendmail", mailer75b, "-t", "-f", copy)
    expect(rc == 75, "a linked dead.letter: exit status %d" % rc)
    expect(not os.path.exists(os.path.join(w.root, "elsewhere")), "dead.letter was made through a link")
    expect("It is still in %s" % copy in err, "a linked dead.letter: stderr %r" % err)
    os.remove(w.dead_letter)


def test_envelope_sender_only_when_set(w):
    """The From address names the envelope sender (-f) when it has a domain
    of the user's own; an address on this machine's bare host name is the
    mail program's guess, and the relay is left to use its own sender."""
    import socket
    for sender, named in (("ann@example.org", True), ("ann@%s" % socket.gethostname(), False),
                          ("ann@localhost", False), ("ann@%s" % socket.gethostname().upper(), False)):
        mailer, out = w.mailer()
        copy = w.copy(mailer_copy("commas", sender='"Ann Lee" <%s>' % sender))
        rc, err, _ = w.run("--sendmail", mailer, "-t", "-f", copy)
        if not expect(rc == 0, "%s: exit status %d: %s" % (sender, rc, err)):
            continue
        argv = read(os.path.join(out, "argv")).split(b"\0")[:-1]
        expect((b"-f" in argv) == named, "%s: argv %r" % (sender, argv))
        if named:
            expect(argv[argv.index(b"-f") + 1] == sender.encode(), "%s: -f names %r" % (sender, argv))
        expect(argv[0] == b"-i" and b"--" in argv, "%s: argv %r" % (sender, argv))

    # What a failing mailer said is told once, inside the report.
    mailer, _ = w.mailer(status=69)
    rc, err, _ = w.run("--sendmail", mailer, "-t", "-f", w.copy(mailer_copy("commas")))
    expect(rc == 69, "a mailer that exits 69: status %d" % rc)
    expect(err.count("stand-in: status 69") == 1, "the mailer's words are not told once: %r" % err)


def test_mbox_delivery(w):
    box = os.path.join(w.root, "outbox.mbox")
    bodies = [BODY, "From the start\n", "no line end"]
    for body in bodies:
        copy = w.copy(mailer_copy("commas", body=body))
        rc, err, _ = w.run("--mbox", box, "-t", "-f", copy)
        expect(rc == 0, "--mbox: exit status %d: %s" % (rc, err))
    expect(stat.S_IMODE(os.stat(box).st_mode) == 0o600, "--mbox: the mailbox is not 0600")
    expect(not os.path.exists(box + ".lock"), "--mbox: the lock was left")
    messages = records(box)
    if expect(len(messages) == len(bodies), "--mbox: mailbox.mbox reads %d messages" % len(messages)):
        for record, body in zip(messages, bodies):
            message = record.message
            want = escaped(body if body.endswith("\n") else body + "\n")
            got = message.get_content()
            # the one empty line between records is the record's, not the body's
            expect(got in (want, want + "\n"), "--mbox: body %r, not %r" % (got, want))
            expect(re.fullmatch(re.escape(FROM[1]) + r" \w{3} \w{3} [ \d]\d \d\d:\d\d:\d\d \d{4}",
                                record.from_line) is not None, "--mbox: From_ line %r" % record.from_line)
            expect(message["Bcc"] is None, "--mbox: a Bcc in the mailbox")
            expect(message["Message-ID"] is not None, "--mbox: no Message-ID")
    raw = read(box)
    expect(raw.count(b"\nFrom ") + raw.startswith(b"From ") == len(bodies), "--mbox: From_ lines %r" % raw)
    expect(b"\n>From the start\n" in raw and b"\n>From the minutes" in raw, "--mbox: From not escaped")
    expect(raw.endswith(b"\n\n"), "--mbox: the last record has no empty line after it")
    expect(s_nail_count(box, w.home) == len(bodies), "--mbox: s-nail lists %d" % s_nail_count(box, w.home))


# Two files sent with a message: a PDF, and one whose long name is not ASCII
# (RFC 2231 sections), its bytes every value from 0 to 255.
PDF = (b"%PDF-1.4\n%\xe2\xe3\xcf\xd3\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
       b"2 0 obj\n<< /Type /Pages /Kids [] /Count 0 >>\nendobj\ntrailer\n<< /Root 1 0 R >>\n%%EOF\n")
ODD_NAME = "Protokoll der Sitzung vom M\u00e4rz \u2013 \u00dcbersicht f\u00fcr alle.bin"
ODD_BYTES = bytes(range(256)) * 40 + b"\r\n\r\rend"
NOTES = "Gr\u00fc\u00dfe aus K\u00f6ln \u2014 \u00fcn\u00efc\u00f6d\u00e9\n"


def test_attachments_go_whole(w):
    kept_before = len(dead_letter_messages(w)) if os.path.exists(w.dead_letter) else 0
    files = os.path.join(w.root, "files")
    os.mkdir(files)
    pdf = os.path.join(files, "invoice 2027.pdf")
    odd = os.path.join(files, ODD_NAME)
    notes = os.path.join(files, "notes.txt")
    plain = os.path.join(files, "plain.txt")
    write(pdf, PDF)
    write(odd, ODD_BYTES)
    write(notes, NOTES.encode("utf-8"))
    write(plain, b"only ascii here\n")
    mailer, out = w.mailer()
    copy = w.copy(mailer_copy("commas", extra="Attach: %s\nattach:   %s  \nAttach: %s\nAttach: %s\n" % (
        pdf, odd, notes, plain)))
    rc, err, _ = w.run("--sendmail", mailer, "-t", "-f", copy)
    if expect(rc == 0, "attachments: exit status %d: %s" % (rc, err)):
        data = read(os.path.join(out, "stdin"))
        message = parse(data)
        expect(not message.defects, "attachments: defects %r" % message.defects)
        expect(message.get_content_type() == "multipart/mixed", "attachments: type %s" % message.get_content_type())
        expect(message["Attach"] is None and pdf.encode() not in data.split(b"\n\n", 1)[0],
               "attachments: an Attach line went out")
        expect(str(message["Subject"]) == SUBJECT, "attachments: Subject %r" % str(message["Subject"]))
        parts = list(message.iter_parts())
        expect(len(parts) == 5, "attachments: %d parts" % len(parts))
        text = message.get_body(("plain",))
        expect(text is parts[0] and text.get_content() == BODY, "attachments: the text part %r" % (
            text.get_content() if text is not None else None))
        got = [(a.get_filename(), a.get_content_type(), a.get_content()) for a in message.iter_attachments()]
        # Text files come back as the text they hold: the UTF-8 one says so.
        wanted = [("invoice 2027.pdf", "application/pdf", PDF), (ODD_NAME, "application/octet-stream", ODD_BYTES),
                  ("notes.txt", "text/plain", NOTES), ("plain.txt", "text/plain", "only ascii here\n")]
        expect(got == wanted, "attachments: came back as %r" % [(n, t, len(b)) for n, t, b in got])
        body_lines = set(BODY.encode("utf-8").split(b"\n"))  # the text part goes 8bit
        for line in data.split(b"\n"):
            if line not in body_lines:
                expect(len(line) <= 78 and all(b < 0x80 for b in line), "attachments: line %r" % line[:100])
        for part in parts:
            expect(not part.defects, "attachments: part defects %r" % part.defects)
    expect((len(dead_letter_messages(w)) if os.path.exists(w.dead_letter) else 0) == kept_before,
           "attachments: a message kept in dead.letter after a sending that worked")

    # A file that cannot be had stops the sending; the message is kept with
    # its Attach lines, and the mailer never runs.
    for what, path in (("a missing file", os.path.join(files, "gone.pdf")), ("a directory", files)):
        mailer, out = w.mailer()
        copy = w.copy(mailer_copy("commas", extra="Attach: %s\nAttach: %s\n" % (pdf, path)))
        rc, err, _ = w.run("--sendmail", mailer, "-t", "-f", copy)
        expect(rc == 66, "%s: exit status %d" % (what, rc))
        expect(path in err and "not sent" in err, "%s: stderr %r" % (what, err))
        expect(not os.path.exists(os.path.join(out, "argv")), "%s: the mailer was run" % what)
        kept = dead_letter_messages(w)[-1].message if os.path.exists(w.dead_letter) else None
        expect(kept is not None and kept.get_all("Attach") is not None and len(kept.get_all("Attach")) == 2,
               "%s: the kept copy lost its Attach lines" % what)
    os.remove(w.dead_letter)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--send", required=True, help="corvane-send")
    parser.add_argument("--keep", action="store_true")
    args = parser.parse_args()
    if shutil.which("s-nail") is None:
        raise SystemExit("s-nail is not installed")
    root = tempfile.mkdtemp(prefix="corvane-send-")
    w = Work(args.send, root)
    try:
        for test in (test_sendmail_gets_the_message_right, test_bodies_that_need_other_labels,
                     test_hard_headers_go_out_well_formed, test_failures_keep_the_message,
                     test_envelope_sender_only_when_set, test_mbox_delivery, test_attachments_go_whole):
            before = len(FAILURES)
            try:
                test(w)
            except Exception as e:  # a broken case is a failure, the others still run
                FAILURES.append("%s: %s: %s" % (test.__name__, type(e).__name__, e))
            print("%s %s" % ("ok  " if len(FAILURES) == before else "FAIL", test.__name__))
    finally:
        if args.keep or FAILURES:
            print("working directory kept:", root)
        else:
            shutil.rmtree(root, ignore_errors=True)
    for f in FAILURES:
        print("FAILED:", f)
    sys.exit(1 if FAILURES else 0)


if __name__ == "__main__":
    main()
