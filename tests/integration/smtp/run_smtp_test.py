#!/usr/bin/env python3
"""Outgoing mail with real parts: the compose dialog's Edit and Send on the
headless backend (programs really run), an editor script that changes the
edit file, corvane-send, msmtp as the sendmail program, and an SMTP server
on 127.0.0.1 (aiosmtpd) that saves what it receives.  Checks the envelope
and the message the server got."""

import argparse
import email
import email.policy
import glob
import json
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))

TO_FIELD = 'bob@example.org, "Carl Ray" <carl@example.org>'
CC_FIELD = "dan@example.org"
BCC_FIELD = "eve@example.org"
EDITED_LINE = "The minutes are attached."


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
    with open(path, "w") as out:
        out.write(text)
    os.chmod(path, mode)


def scenario_text(work, msmtprc, editor):
    mailer = 'corvane-send --sendmail \\"msmtp -C %s\\"' % msmtprc
    to_field = TO_FIELD.replace('"', '\\"')
    return f"""# Written by run_smtp_test.py.
file mbox <<END
From ann Mon Jan 13 10:20:30 1992
From: Ann <ann@example.org>
Subject: first

one
END
env TZ "EST5EDT"
ini Corvane USER "alee"
ini Corvane "MACHINE NAME" "pc7"
ini Corvane "DOMAIN NAME" "lab"
ini Corvane MAILER "{mailer}"
ini alee MAILBOX "mbox"
ini alee "REAL NAME" "Ann Lee"
ini alee EDITOR "{editor}"
ini alee MAILSENT "sent"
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
sys close
expect exit 0
"""


def check(received, failures):
    def expect(condition, what):
        if not condition:
            failures.append(what)

    expect(received["mail_from"] == "alee@pc7.lab", "envelope sender %r" % received["mail_from"])
    wanted = ["bob@example.org", "carl@example.org", "dan@example.org", "eve@example.org"]
    expect(sorted(received["rcpt_tos"]) == sorted(wanted), "envelope recipients %r" % received["rcpt_tos"])
    message = email.message_from_string(received["data"], policy=email.policy.compat32)
    expect(message["Bcc"] is None, "a Bcc header reached the server")
    expect("eve@example.org" not in received["data"], "the Bcc address shows in the message")
    expect(message["X-Mailer"] == "Corvane V1.01", "X-Mailer %r" % message["X-Mailer"])
    date = message["Date"] or ""
    expect(re.fullmatch(r"(Mon|Tue|Wed|Thu|Fri|Sat|Sun), \d\d (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) "
                        r"\d{4} \d\d:\d\d:\d\d E[SD]T", date) is not None, "Date %r" % date)
    expect(message["From"] == '"Ann Lee" <alee@pc7.lab>', "From %r" % message["From"])
    expect(message["To"] == TO_FIELD, "To %r" % message["To"])
    expect(message["Cc"] == CC_FIELD, "Cc %r" % message["Cc"])
    expect(message["Subject"] == "Minutes", "Subject %r" % message["Subject"])
    expect(EDITED_LINE in message.get_payload(), "the editor's line is missing from the body")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runner", required=True, help="corvane-scenario")
    parser.add_argument("--keep", action="store_true", help="keep the working directory")
    args = parser.parse_args()

    msmtp = shutil.which("msmtp")
    if msmtp is None:
        raise SystemExit("msmtp is not installed")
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
        editor = os.path.join(work, "editor.sh")
        write(editor, '#!/bin/sh\nprintf "%%s\\n" "%s" >> "$1"\n' % EDITED_LINE, 0o755)
        scenario = os.path.join(work, "send.scn")
        write(scenario, scenario_text(work, msmtprc, editor))

        run_env = dict(os.environ)
        for name in ("DISPLAY", "WAYLAND_DISPLAY"):
            run_env.pop(name, None)  # corvane-send reports on stderr, no window
        result = subprocess.run([args.runner, scenario], env=run_env, stdout=subprocess.PIPE,
                                stderr=subprocess.STDOUT, text=True, timeout=180)
        if result.returncode != 0:
            failures.append("the scenario failed:\n" + result.stdout)

        deadline = time.time() + 30
        saved = []
        while time.time() < deadline and not saved:
            saved = sorted(glob.glob(os.path.join(received_dir, "message-*.json")))
            time.sleep(0.1)
        if len(saved) != 1:
            failures.append("the server received %d messages, not 1" % len(saved))
            log = os.path.join(work, "msmtp.log")
            if os.path.exists(log):
                failures.append("msmtp log:\n" + open(log).read())
        else:
            with open(saved[0]) as f:
                check(json.load(f), failures)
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
    print("the server received the message as sent")


if __name__ == "__main__":
    main()
