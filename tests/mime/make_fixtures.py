#!/usr/bin/env python3
"""Writes the MIME test messages in fixtures/ with Python's email package,
and a mailbox of them for the scenarios (tests/scenarios/view/fixtures/).

Run it again after changing a message here; the boundaries are fixed so
that the files come out the same each time.
"""
import email.policy
import os
import sys
from email.header import Header
from email.message import EmailMessage, Message
from email.mime.multipart import MIMEMultipart
from email.mime.text import MIMEText
from email.utils import formataddr

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "fixtures")
MBOX = os.path.join(HERE, "..", "scenarios", "view", "fixtures", "mime.mbox")
SMTP = email.policy.SMTP.clone(linesep="\n")
COMPAT = email.policy.compat32.clone(linesep="\n")
HTML = ('<html><head><title>t</title><style>p {color: red}</style></head><body>'
        '<p>Hello <b>Anna</b>,</p><p>the   minutes are\non <a href="https://example.org/m">the site</a>.'
        '<br>Second line &amp; more.</p><ul><li>one</li><li>two</li></ul>'
        '<blockquote>quoted text</blockquote><p>Caf&eacute; &mdash; fin</p></body></html>')
PDF = b"%PDF-1.4\n" + bytes(range(256)) * 4 + b"\n%%EOF\n"


def base(msg, subject, sender="Anna Berg <anna@example.org>"):
    msg["From"] = sender
    msg["To"] = "Bob <bob@example.org>"
    msg["Date"] = "Mon, 07 Dec 2026 10:00:00 +0100"
    msg["Subject"] = subject
    return msg


def text_part(body, charset, cte, subject, sender="Anna Berg <anna@example.org>"):
    """A text/plain message in a charset and transfer encoding of our choice."""
    msg = base(Message(), subject, sender)
    msg["MIME-Version"] = "1.0"
    msg.set_payload(body.encode(charset) if cte == "8bit" else body, None)
    msg.set_type("text/plain")
    msg.set_param("charset", charset)
    if cte == "8bit":
        msg["Content-Transfer-Encoding"] = "8bit"
    else:
        import email.charset as ec
        cs = ec.Charset(charset)
        cs.body_encoding = ec.QP if cte == "quoted-printable" else ec.BASE64
        msg.set_payload(body, cs)
    return msg


def write(name, msg):
    data = msg.as_bytes(policy=SMTP if isinstance(msg, EmailMessage) else COMPAT)
    with open(os.path.join(OUT, name), "wb") as f:
        f.write(data)


def main():
    os.makedirs(OUT, exist_ok=True)
    body_de = "Liebe Grüße aus Köln,\nschöne Woche!\n"

    write("qp-utf8.eml", text_part(body_de, "utf-8", "quoted-printable", Header("Grüße aus Köln", "utf-8"),
                                   formataddr(("Jürgen Müller", "jm@example.org"), charset="utf-8")))
    write("b64-utf8.eml", text_part(body_de, "utf-8", "base64", "Plain subject"))
    write("qp-latin1.eml", text_part("Café déjà vu, señor.\n", "iso-8859-1", "quoted-printable",
                                     Header("Déjà vu", "iso-8859-1")))
    write("b64-latin1.eml", text_part("Café déjà vu, señor.\n", "iso-8859-1", "base64", "Latin-1 in base64",
                                      formataddr(("Nicolás Pérez", "np@example.org"), charset="iso-8859-1")))

    # A long subject is folded over several lines of encoded words.
    long_subject = "Überlange Betreffzeile mit Umlauten: äöü ÄÖÜ ß, die über mehrere Zeilen gefaltet wird"
    write("folded-subject.eml", text_part("Short body.\n", "utf-8", "quoted-printable", Header(long_subject, "utf-8")))

    msg = MIMEMultipart("alternative", boundary="=-=alt-both=-=")
    msg.attach(MIMEText("Plain version: Grüße.\n", "plain", "utf-8"))
    msg.attach(MIMEText(HTML, "html", "utf-8"))
    write("alt-both.eml", base(msg, "Alternative with plain"))

    msg = MIMEMultipart("alternative", boundary="=-=alt-html=-=")
    msg.attach(MIMEText(HTML, "html", "utf-8"))
    write("alt-html-only.eml", base(msg, "Alternative, HTML only"))

    msg = EmailMessage()
    base(msg, "Report attached")
    msg["Cc"] = "Carl <carl@example.org>, =?utf-8?b?w4ltaWxl?= <emile@example.org>"
    msg.set_content("See the report.\n")
    msg.add_attachment(PDF, maintype="application", subtype="pdf", filename="Bericht März.pdf")
    msg.add_attachment(b"\x89PNG\r\n\x1a\n" + b"\0" * 40, maintype="image", subtype="png", filename="dot.png")
    msg.set_boundary("=-=mixed=-=")
    write("attachment.eml", msg)

    inner = EmailMessage()
    base(inner, "Inner message", "Dora <dora@example.org>")
    inner.set_content("Inner body.\n")
    msg = EmailMessage()
    base(msg, "Fwd: Inner message")
    msg.set_content("Forwarding this.\n")
    msg.add_attachment(inner)
    msg.set_boundary("=-=outer=-=")
    write("rfc822.eml", msg)

    # The MIME fields first, then the From: line, as the program's copy of
    # such a message holds them.
    msg = text_part(body_de, "utf-8", "quoted-printable", "MIME fields first")
    data = msg.as_bytes(policy=COMPAT)
    head, body = data.split(b"\n\n", 1)
    lines = head.split(b"\n")
    mime = [l for l in lines if l.lower().startswith((b"mime-version", b"content-"))]
    rest = [l for l in lines if l not in mime]
    with open(os.path.join(OUT, "mime-first.eml"), "wb") as f:
        f.write(b"\n".join(mime + rest) + b"\n\n" + body)
    write_mailbox()


def mime_first(data, received=True):
    """The message with its MIME fields (and their continuation lines) moved
    in front of the other fields, below a Received line, as many clients
    and relays leave them."""
    head, body = data.split(b"\n\n", 1)
    fields = []
    for line in head.split(b"\n"):
        if line[:1] in (b" ", b"\t"):
            fields[-1] += b"\n" + line
        else:
            fields.append(line)
    mime = [f for f in fields if f.lower().startswith((b"mime-version", b"content-"))]
    rest = [f for f in fields if f not in mime]
    top = [b"Received: from relay.example.org by mx.example.org; Mon, 07 Dec 2026 10:00:05 +0100"] if received else []
    return b"\n".join(top + mime + rest) + b"\n\n" + body


def write_mailbox():
    """The mailbox: each message after a From_ line, most with their MIME
    fields first; the Content-Type of the attachment message folded."""
    def read(name):
        with open(os.path.join(OUT, name), "rb") as f:
            return f.read()
    messages = [
        read("qp-utf8.eml"),
        mime_first(read("b64-latin1.eml")),
        mime_first(read("alt-html-only.eml")),
        mime_first(read("attachment.eml").replace(b'Content-Type: multipart/mixed; boundary=',
                                                  b'Content-Type: multipart/mixed;\n boundary=')),
        read("folded-subject.eml"),
        read("qp-latin1.eml"),
    ]
    os.makedirs(os.path.dirname(MBOX), exist_ok=True)
    with open(MBOX, "wb") as f:
        for i, message in enumerate(messages):
            f.write(b"From anna@example.org Mon Dec  7 10:0%d:00 2026\n" % i)
            f.write(message if message.endswith(b"\n") else message + b"\n")
            f.write(b"\n")


if __name__ == "__main__":
    sys.exit(main())
