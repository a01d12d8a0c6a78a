#!/usr/bin/env python3
"""Outgoing mail with real parts: the compose dialog on the headless backend
(programs really run), an editor script that changes the edit file,
corvane-send, msmtp as the sendmail program, and an SMTP server on 127.0.0.1
(aiosmtpd) that saves what it receives.  Three sendings: a new message, a
reply with non-ASCII text and a long Cc list that quotes a MIME message,
and a message with two files attached through Attach... whose bytes must
come back identical.
Checks the envelopes and the messages as a strict reader takes them
(email.policy.default), and the sent-mail file as a mailbox (Python's
mailbox.mbox and s-nail)."""

import argparse
import base64
import email
import email.policy
import email.utils
import glob
import json
import mailbox
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))

# The user's own address (User Options), not the user name at machine.domain.
SENDER = "ann.lee@example.org"
TO_FIELD = 'bob@example.org, "Ray, Carl" <carl@example.org>'
CC_FIELD = "dan@example.org"
BCC_FIELD = "eve@example.org"
EDITED_LINE = "The minutes are attached."
REPLY_LINE = "Danke, J\u00fcrgen \u2014 bis Dienstag. \u00c7a marche."
REPLY_BCC = "gus@example.org"
# The third sending: two files attached with Attach..., a PDF and one whose
# name is not ASCII, their bytes all 256 values.
PDF_NAME = "invoice 2027-01.pdf"
PDF_BYTES = (b"%PDF-1.4\n%\xe2\xe3\xcf\xd3\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
             b"trailer\n<< /Root 1 0 R >>\n%%EOF\n")
ODD_NAME = "\u00dcbersicht M\u00e4rz \u2013 \u65e5\u672c.bin"
ODD_BYTES = bytes(range(256)) * 64

# The replied message: a list message with a Return-Path of the list, a
# Reply-To of two addresses, six Cc addresses over two lines (one with a
# comma in its quoted name), a folded subject and a quoted-printable UTF-8 body.
REPLIED = """From list@example.org Mon Jan 13 10:20:30 2025
Return-Path: <list-bounces@lists.example.org>
Message-ID: <orig-2@example.org>
References: <root-1@example.org>
From: =?utf-8?q?J=C3=BCrgen_Wei=C3=9F?= <jw@example.org>
Reply-To: jw@example.org, "Weiss, Juergen" <juergen@home.example.org>
To: alee@pc7.lab
Cc: "Lee, Ann" <ann.lee@example.org>, bob@example.org, Carl Ray <carl@example.org>,
 dan@example.org, "Eve (list)" <eve@example.org>, fay@example.org
Subject: Planning the
 next meeting
MIME-Version: 1.0
Content-Type: text/plain; charset=utf-8
Content-Transfer-Encoding: quoted-printable

Gr=C3=BC=C3=9Fe aus K=C3=B6ln, sch=C3=B6ne Tage.

"""
REPLY_TO = ["jw@example.org", "juergen@home.example.org"]
REPLY_CC = ["ann.lee@example.org", "bob@example.org", "carl@example.org", "dan@example.org",
            "eve@example.org", "fay@example.org"]


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for_port(port, server, seconds=20):
    deadline = time.time() + seconds
    while time.time() < deadline:
        if server.poll() is not None:
            raise SystemExit("the SMTP server ended: %s" % server.stderr.read())
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=1):
                return
        except OSError:
            time.sleep(0.1)
    raise SystemExit("the SMTP server did not start listening on port %d" % port)


def write(path, text, mode=0o644):
    with open(path, "wb") as out:
        out.write(text if isinstance(text, bytes) else text.encode("utf-8"))
    os.chmod(path, mode)


def scenario_text(work, msmtprc, editor):
    mailer = 'corvane-send --sendmail \\"msmtp -C %s\\"' % msmtprc
    to_field = TO_FIELD.replace('"', '\\"')
    replied = os.path.join(work, "replied.mbox")
    return f"""# Written by run_smtp_test.py.
file mbox --from {replied}
env TZ "Asia/Kolkata"
ini Corvane USER "alee"
ini Corvane "MACHINE NAME" "pc7"
ini Corvane "DOMAIN NAME" "lab"
ini Corvane MAILER "{mailer}"
ini alee MAILBOX "mbox"
ini alee "REAL NAME" "Ann Lee"
ini alee EDITOR "{editor}"
ini alee MAILSENT "sent"
ini alee "E-MAIL ADDRESS" "{SENDER}"
start
press Mail
type 107 "{to_field}"
type 112 "{CC_FIELD}"
type 113 "{BCC_FIELD}"
type 108 "Minutes"
exec run
press Edit
wait
press Send
wait
expect dialogs 0
expect nobox

select 1
press Reply
type 113 "{REPLY_BCC}"
press "Include..."
press Edit
wait
press Send
wait
expect dialogs 0
expect nobox
expect marks 1 " R "

press Mail
type 107 "zoe@example.org"
type 108 "Files"
choose "{os.path.join(work, "files", PDF_NAME)}"
press "Attach..."
choose "{os.path.join(work, "files", ODD_NAME)}"
press "Attach..."
press Edit
wait
press Send
wait
expect dialogs 0
expect nobox
answer No
sys close
expect box "Do you want to save modifications to mailbox" "CORVANE"
expect exit 0
"""


def edited_body(path):
    """The body of the edit file as the editor left it."""
    text = open(path, encoding="utf-8").read()
    return text.split("\n\n", 1)[1]


def normalized(text):
    return text.replace("\r\n", "\n").rstrip("\n")


def check_common(received, message, failures, expect):
    expect(received["mail_from"] == SENDER, "envelope sender %r" % received["mail_from"])
    expect(message["Bcc"] is None, "a Bcc header reached the server")
    expect(message["X-Mailer"] == "Corvane V1.01", "X-Mailer %r" % message["X-Mailer"])
    date = str(message["Date"] or "")
    expect(re.fullmatch(r"(Mon|Tue|Wed|Thu|Fri|Sat|Sun), \d\d (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) "
                        r"\d{4} \d\d:\d\d:\d\d \+0530( \(IST\))?", date) is not None, "Date %r" % date)
    try:
        when = email.utils.parsedate_to_datetime(date)
        expect(when.utcoffset().total_seconds() == 5.5 * 3600, "Date's zone %r" % date)
    except (TypeError, ValueError):
        expect(False, "Date cannot be read: %r" % date)
    sender = message["From"]
    expect(sender is not None and len(sender.addresses) == 1 and sender.addresses[0].addr_spec == SENDER
           and sender.addresses[0].display_name == "Ann Lee", "From %r" % str(sender))
    expect(message["Message-ID"] is not None, "no Message-ID")
    for name in ("To", "Cc"):
        field = message[name]
        if field is not None:
            expect(not field.defects, "%s has defects: %r" % (name, field.defects))


def addresses(message, name):
    field = message[name]
    return [a.addr_spec for a in field.addresses] if field is not None else []


def check_new(received, message, work, failures, expect):
    wanted = ["bob@example.org", "carl@example.org", "dan@example.org", "eve@example.org"]
    expect(sorted(received["rcpt_tos"]) == sorted(wanted), "envelope recipients %r" % received["rcpt_tos"])
    expect("eve@example.org" not in received["data"], "the Bcc address shows in the message")
    expect(addresses(message, "To") == ["bob@example.org", "carl@example.org"], "To %r" % str(message["To"]))
    to = message["To"]
    expect(to is not None and to.addresses[1].display_name == "Ray, Carl", "To's quoted name %r" % str(to))
    expect(addresses(message, "Cc") == [CC_FIELD], "Cc %r" % str(message["Cc"]))
    expect(str(message["Subject"]) == "Minutes", "Subject %r" % str(message["Subject"]))
    expect(message["In-Reply-To"] is None, "a new message has an In-Reply-To")
    body = message.get_body(("plain",))
    expect(body is not None and EDITED_LINE in body.get_content(), "the editor's line is missing from the body")


def check_reply(received, message, work, failures, expect):
    wanted = REPLY_TO + REPLY_CC + [REPLY_BCC]
    expect(sorted(received["rcpt_tos"]) == sorted(set(wanted)), "envelope recipients %r" % received["rcpt_tos"])
    expect(REPLY_BCC not in received["data"], "the Bcc address shows in the reply")
    expect(addresses(message, "To") == REPLY_TO, "To %r" % str(message["To"]))
    expect(addresses(message, "Cc") == REPLY_CC, "Cc %r" % str(message["Cc"]))
    expect("list-bounces" not in received["data"], "the list's Return-Path became a recipient")
    expect(str(message["Subject"]) == "RE:  Planning the next meeting", "Subject %r" % str(message["Subject"]))
    expect(str(message["In-Reply-To"]) == "<orig-2@example.org>", "In-Reply-To %r" % str(message["In-Reply-To"]))
    expect(str(message["References"]) == "<root-1@example.org> <orig-2@example.org>",
           "References %r" % str(message["References"]))
    expect(all(len(line) <= 998 for line in received["data"].split("\n")), "a line longer than 998 characters")
    # The body as the receiver decodes it is what the editor left.
    expect(message["MIME-Version"] is not None, "no MIME-Version on a non-ASCII body")
    expect(message.get_content_charset() == "utf-8", "charset %r" % message.get_content_charset())
    edited = glob.glob(os.path.join(work, "edited-*"))
    bodies = [edited_body(p) for p in edited if REPLY_LINE in open(p, encoding="utf-8").read()]
    expect(len(bodies) == 1, "the reply's edit file was not kept by the editor script")
    if bodies:
        got = normalized(message.get_body(("plain",)).get_content())
        expect(got == normalized(bodies[0]), "the decoded body differs from the edit file:\n%r\n%r" %
               (got, normalized(bodies[0])))
        expect(">Gr\u00fc\u00dfe aus K\u00f6ln, sch\u00f6ne Tage." in got,
               "the quote is not the decoded text: %r" % got)


def check_files(received, message, work, failures, expect):
    expect(received["rcpt_tos"] == ["zoe@example.org"], "envelope recipients %r" % received["rcpt_tos"])
    expect(message.get_content_type() == "multipart/mixed", "the files' message is %s" % message.get_content_type())
    expect(message["Attach"] is None, "an Attach line went out")
    body = message.get_body(("plain",))
    expect(body is not None and EDITED_LINE in body.get_content(), "the files' message lost its text")
    got = [(a.get_filename(), a.get_content_type(), a.get_content()) for a in message.iter_attachments()]
    wanted = [(PDF_NAME, "application/pdf", PDF_BYTES), (ODD_NAME, "application/octet-stream", ODD_BYTES)]
    expect(got == wanted, "the files came back as %r" % [(n, t, len(b)) for n, t, b in got])
    expect(all(len(line) <= 78 for line in received["data"].split("\n") if not line.startswith(EDITED_LINE[:10])),
           "a line of the files' message is longer than 78 characters")


def check_record(work, sends, failures, expect):
    sent = os.path.join(work, "sent-copy")
    if not os.path.exists(sent):
        expect(False, "the sent-mail file was not kept")
        return
    box = mailbox.mbox(sent, create=False)
    expect(len(box) == sends, "mailbox.mbox reads %d messages in the sent-mail file, not %d" % (len(box), sends))
    for message in box:
        expect(message.get_from().startswith(SENDER + " "), "From_ line %r" % message.get_from())
    summary = subprocess.run(["s-nail", "-R", "-H", "-f", sent], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, text=True, env=dict(os.environ, MAILRC="/dev/null"))
    lines = [l for l in summary.stdout.splitlines() if l.strip()]
    expect(len(lines) == sends, "s-nail lists %d messages, not %d:\n%s%s" % (len(lines), sends, summary.stdout,
                                                                             summary.stderr))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runner", required=True, help="corvane-scenario")
    parser.add_argument("--keep", action="store_true", help="keep the working directory")
    args = parser.parse_args()

    for program in ("msmtp", "s-nail"):
        if shutil.which(program) is None:
            raise SystemExit("%s is not installed" % program)
    work = tempfile.mkdtemp(prefix="corvane-smtp-")
    received_dir = os.path.join(work, "received")
    os.mkdir(received_dir)
    port = free_port()

    env = dict(os.environ)
    env["PYTHONPATH"] = HERE + os.pathsep + env.get("PYTHONPATH", "")
    server = subprocess.Popen(
        [sys.executable, "-m", "aiosmtpd", "-n", "-l", "127.0.0.1:%d" % port, "-c", "save_handler.SaveHandler",
         received_dir],
        env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    failures = []

    def expect(condition, what):
        if not condition:
            failures.append(what)

    try:
        wait_for_port(port, server)
        msmtprc = os.path.join(work, "msmtprc")
        # Bcc is left in for msmtp, so the test sees corvane-send's own removal.
        write(msmtprc, f"""account default
host 127.0.0.1
port {port}
auth off
tls off
remove_bcc_headers off
syslog off
logfile {os.path.join(work, "msmtp.log")}
""", 0o600)
        write(os.path.join(work, "replied.mbox"), REPLIED)
        os.mkdir(os.path.join(work, "files"))
        write(os.path.join(work, "files", PDF_NAME), PDF_BYTES)
        write(os.path.join(work, "files", ODD_NAME), ODD_BYTES)
        # The editor: the first edit file gets a line of the minutes, the
        # reply one of non-ASCII text; each is kept for the checks, and the
        # sent-mail file beside it after the second.
        editor = os.path.join(work, "editor.sh")
        write(editor, f"""#!/bin/sh
if grep -q '^In-Reply-To:' "$1"; then
  printf '%s\\n' "{REPLY_LINE}" >> "$1"
else
  printf '%s\\n' "{EDITED_LINE}" >> "$1"
fi
cp "$1" "{work}/edited-$(basename "$1")"
""", 0o755)
        scenario = os.path.join(work, "send.scn")
        write(scenario, scenario_text(work, msmtprc, editor))

        run_env = dict(os.environ)
        for name in ("DISPLAY", "WAYLAND_DISPLAY"):
            run_env.pop(name, None)  # corvane-send reports on stderr, no window
        run_env["CORVANE_SCENARIO_KEEP"] = "1"
        result = subprocess.run([args.runner, scenario], env=run_env, stdout=subprocess.PIPE,
                                stderr=subprocess.STDOUT, text=True, timeout=180)
        if result.returncode != 0:
            failures.append("the scenario failed:\n" + result.stdout)
        kept = re.search(r"kept (\S+)", result.stdout)
        if kept:
            scn_dir = kept.group(1)
            if os.path.exists(os.path.join(scn_dir, "sent")):
                shutil.copy(os.path.join(scn_dir, "sent"), os.path.join(work, "sent-copy"))
            shutil.rmtree(scn_dir, ignore_errors=True)

        deadline = time.time() + 30
        saved = []
        while time.time() < deadline and len(saved) < 3:
            saved = sorted(glob.glob(os.path.join(received_dir, "message-*.json")))
            time.sleep(0.1)
        if len(saved) != 3:
            failures.append("the server received %d messages, not 3" % len(saved))
            log = os.path.join(work, "msmtp.log")
            if os.path.exists(log):
                failures.append("msmtp log:\n" + open(log).read())
        for path in saved:
            with open(path) as f:
                received = json.load(f)
            message = email.message_from_bytes(base64.b64decode(received["raw"]), policy=email.policy.default)
            check_common(received, message, failures, expect)
            if str(message["Subject"]) == "Files":
                check_files(received, message, work, failures, expect)
            elif message["In-Reply-To"] is None:
                check_new(received, message, work, failures, expect)
            else:
                check_reply(received, message, work, failures, expect)
        check_record(work, 3, failures, expect)
    finally:
        server.terminate()
        try:
            server.wait(timeout=10)
        except subprocess.TimeoutExpired:
            server.kill()
        if args.keep or failures:
            print("working directory kept:", work)
        else:
            shutil.rmtree(work, ignore_errors=True)

    for f in failures:
        print("FAILED:", f)
    if failures:
        sys.exit(1)
    print("the server received the three messages as sent; the sent-mail file reads as a mailbox")


if __name__ == "__main__":
    main()
