#!/usr/bin/env python3
"""corvane-view --text beside Python's email package (policy=default) on a
corpus of real and edge-case messages: the decoded From, To and Subject,
the body text and the attachments' names and sizes.  Prints the agreement
table; fails on a difference that known-differences.tsv does not list with
its reason, and on a listed one that is gone.

    compare_python.py --view corvane-view [--table-only]
"""

import argparse
import concurrent.futures
import email
import email.policy
import os
import re
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
CORPUS = os.path.join(HERE, "corpus")
MAILBOXES = os.path.join(HERE, "..", "fixtures")
FIELDS = ("From", "To", "Subject", "Body", "Attachments")
UNREAD = "(Python could not read it)"

FROM_LINE = re.compile(rb"From (\S+|\S+ at \S+) +(Mon|Tue|Wed|Thu|Fri|Sat|Sun) (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep"
                       rb"|Oct|Nov|Dec) +\d{1,2} \d\d:\d\d:\d\d (\d{4}( \S+)?|\S+ \d{4})\s*$")


def mbox_messages(path):
    """The messages of a mailbox, each from its From_ line: a well-formed one
    after an empty line, or the first line."""
    with open(path, "rb") as f:
        lines = f.read().split(b"\n")
    messages, current, last_empty = [], [], True
    for line in lines:
        if line.startswith(b"From ") and (last_empty or not current) and FROM_LINE.match(line.rstrip(b"\r")):
            if current:
                messages.append(b"\n".join(current) + b"\n")
            current = []
        current.append(line)
        last_empty = line.strip() == b""
    if any(l.strip() for l in current):
        messages.append(b"\n".join(current))
    return messages


def corpus():
    """(name, bytes) of every message compared."""
    items = []
    for sub in ("python-email", "edge"):
        d = os.path.join(CORPUS, sub)
        for name in sorted(os.listdir(d)):
            if name != "LICENSE":
                with open(os.path.join(d, name), "rb") as f:
                    items.append(("%s/%s" % (sub, name), f.read()))
    for name in sorted(os.listdir(MAILBOXES)):
        if name.endswith(".mbox"):
            for i, message in enumerate(mbox_messages(os.path.join(MAILBOXES, name))):
                items.append(("%s#%d" % (name, i + 1), message))
    return items


def raw_text(s):
    """Python leaves raw 8-bit bytes of a header as surrogate escapes: read
    them as the viewer reads raw text (UTF-8 when valid, else windows-1252)."""
    if not any(0xDC80 <= ord(c) <= 0xDCFF for c in s):
        return s
    data = s.encode("utf-8", "surrogateescape")
    try:
        return data.decode("utf-8")
    except UnicodeDecodeError:
        return data.decode("cp1252", "replace")


def size_text(n):
    if n < 10 * 1024:
        return "%d byte%s" % (n, "" if n == 1 else "s")
    if n < 1024 * 1024:
        return "%.1f KB" % (n / 1024.0)
    return "%.1f MB" % (n / (1024.0 * 1024.0))


def squeeze(s):
    return " ".join(s.split())


def body_text(text):
    lines = [l.rstrip() for l in text.replace("\r\n", "\n").replace("\r", "\n").split("\n")]
    while lines and not lines[-1]:
        lines.pop()
    while lines and not lines[0]:
        lines.pop(0)
    return "\n".join(lines)


def part_text(part):
    try:
        return raw_text(part.get_content())
    except (LookupError, UnicodeError, AssertionError, KeyError):
        return raw_text((part.get_payload(decode=True) or b"").decode("utf-8", "surrogateescape"))


def is_calendar(part):
    return part.get_content_type() == "text/calendar"


def python_view(data):
    """What a reader built on Python's email shows, by the viewer's rules of
    which parts are text and which are listed to be saved."""
    m = email.message_from_bytes(data, policy=email.policy.default)
    view = {"names": {}, "texts": [], "attachments": [], "html_only": False}
    for field in ("From", "To"):
        try:
            h = m[field]
            view["names"][field] = None if h is None else [(raw_text(a.display_name), raw_text(a.addr_spec).lower())
                                                            for a in h.addresses]
        except Exception as e:  # Python's parser gave up on the field
            view["names"][field] = UNREAD
    try:
        view["subject"] = squeeze(raw_text(str(m["Subject"]))) if m["Subject"] is not None else None
    except Exception:
        view["subject"] = UNREAD

    def attach(part):
        name = part.get_filename()
        name = raw_text(name) if name else "(no name)"
        if part.get_content_type() == "message/rfc822":
            view["attachments"].append((name, None))
        else:
            view["attachments"].append((name, size_text(len(part.get_payload(decode=True) or b""))))

    def walk(part):
        if part.get_content_type() == "message/rfc822" or (part.get_content_maintype() == "message" and part.is_multipart()):
            if part.get_content_disposition() == "attachment":
                attach(part)
            for inner in part.iter_parts():
                walk(inner)
            return
        if part.is_multipart():
            children = list(part.iter_parts())
            if part.get_content_subtype() == "alternative" and children:
                preferred = next((c for st in ("plain", "html") for c in children if holds(c, st)), children[-1])
                walk(preferred)
                for c in children:
                    if c is not preferred and not c.is_multipart() and is_calendar(c):
                        attach(c)
                return
            for c in children:
                walk(c)
            return
        named = bool(part.get_filename())
        text = part.get_content_maintype() == "text"
        if part.get_content_disposition() != "attachment" and text and not is_calendar(part) and (
                part.get_content_subtype() in ("html", "plain") or not named):
            if part.get_content_subtype() == "html":
                view["html_only"] = True
            else:
                view["texts"].append(body_text(part_text(part)))
            if not named:
                return
        attach(part)

    def holds(part, subtype):
        if part.is_multipart():
            return any(holds(c, subtype) for c in part.iter_parts())
        return (part.get_content_type() == "text/" + subtype and part.get_content_disposition() != "attachment")

    walk(m)
    return view


def our_view(view, path):
    out = subprocess.run([view, "--text", path], stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
    text = out.stdout.decode("utf-8", "replace")
    fields, rest = {}, text
    head, sep, after = text.partition("\n\n")
    labels = [line.partition(": ")[0] for line in head.split("\n")]
    if sep and all(label in ("From", "To", "Cc", "Date", "Subject") for label in labels):
        rest = after
        for line in head.split("\n"):
            label, _, value = line.partition(": ")
            fields[label] = value
    lines = rest.split("\n")
    while lines and not lines[-1]:
        lines.pop()
    attachments = []
    while lines and lines[-1].startswith("Attachment: "):
        attachments.insert(0, lines.pop())
    att = []
    for a in attachments:
        m = re.match(r"Attachment: (.*) \(([^,()]*), ([^()]*)\)$", a)
        if m:
            att.append((m.group(1), m.group(3)))
    return {"rc": out.returncode, "fields": fields, "body": body_text("\n".join(lines)), "attachments": att}


def normal_name(s):
    return squeeze(s.replace('"', "").replace("\\", "")).lower()


def agree_addresses(ours, theirs):
    if theirs is None:
        return ours is None
    if ours is None:
        return False
    if isinstance(theirs, str):
        return squeeze(ours) == squeeze(theirs)
    o = normal_name(ours)
    return all(normal_name(addr) in o and normal_name(name) in o for name, addr in theirs)


def compare(view, name, data, work, strip=False):
    if strip and data.startswith(b"From "):  # as a Read view copy made from a separator line's next line
        data = data.split(b"\n", 1)[1] if b"\n" in data else b""
    path = os.path.join(work, re.sub(r"[^A-Za-z0-9._-]", "_", name))
    with open(path, "wb") as f:
        f.write(data)
    ours = our_view(view, path)
    theirs = python_view(data)
    result = {}
    if ours["rc"] != 0:
        return {f: "corvane-view exit %d" % ours["rc"] for f in FIELDS}
    for field in ("From", "To"):
        o, t = ours["fields"].get(field), theirs["names"][field]
        result[field] = UNREAD if t is UNREAD else None if agree_addresses(o, t) else "ours %r, Python %r" % (o, t)
    o, t = ours["fields"].get("Subject"), theirs["subject"]
    result["Subject"] = UNREAD if t is UNREAD else None if (o is None and t is None) or (
        o is not None and t is not None and squeeze(o) == t) else "ours %r, Python %r" % (o, t)
    missing = [t for t in theirs["texts"] if t and t not in ours["body"]]
    if not theirs["texts"] and theirs["html_only"]:
        result["Body"] = None if ours["body"] else "ours empty, Python has HTML"
    else:
        result["Body"] = None if not missing else "Python's text %r not in ours %r" % (missing[0][:200], ours["body"][:200])
    want = sorted((n, s) for n, s in theirs["attachments"])
    got = sorted((n, s if w is not None else None) for (n, s), (_, w) in zip(sorted(ours["attachments"]), sorted(
        theirs["attachments"]))) if len(ours["attachments"]) == len(theirs["attachments"]) else None
    result["Attachments"] = None if got == want else "ours %r, Python %r" % (ours["attachments"], theirs["attachments"])
    return result


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--view", required=True)
    parser.add_argument("--table-only", action="store_true", help="print the table, pass whatever it shows")
    parser.add_argument("--strip-separator", action="store_true",
                        help="hand both readers the messages without their separator lines")
    args = parser.parse_args()
    known = {}
    with open(os.path.join(HERE, "known-differences.tsv"), encoding="utf-8") as f:
        for line in f:
            if line.strip() and not line.startswith("#"):
                name, field, reason = line.rstrip("\n").split("\t", 2)
                known[(name, field)] = reason
    items = corpus()
    with tempfile.TemporaryDirectory() as work, concurrent.futures.ThreadPoolExecutor(8) as pool:
        results = list(pool.map(lambda item: (item[0], compare(args.view, item[0], item[1], work, args.strip_separator)), items))
    failures = []
    counts = {f: [0, 0, 0, 0] for f in FIELDS}  # agree, differ as listed, differ unlisted, Python cannot read
    seen = set()
    for name, result in results:
        for field in FIELDS:
            why = result[field]
            if why is UNREAD:
                counts[field][3] += 1
            elif why is None:
                counts[field][0] += 1
                if (name, field) in known:
                    failures.append("%s %s: listed as different (%s) but agrees now" % (name, field, known[(name, field)]))
            elif (name, field) in known:
                counts[field][1] += 1
                seen.add((name, field))
            else:
                counts[field][2] += 1
                failures.append("%s %s: %s" % (name, field, why))
    for key in known:
        if key not in seen and not any(n == key[0] for n, _ in results):
            failures.append("%s: listed in known-differences.tsv but not in the corpus" % key[0])
    print("%d messages (%d of Python's email tests, %d edge cases, %d from the real mailboxes)" % (
        len(items), sum(n.startswith("python-email/") for n, _ in items), sum(n.startswith("edge/") for n, _ in items),
        sum("#" in n for n, _ in items)))
    print("| field | agree | differ, reason known | differ, unexplained | Python cannot read it |")
    print("|---|---|---|---|---|")
    for field in FIELDS:
        a, k, u, n = counts[field]
        print("| %s | %d | %d | %d | %d |" % (field, a, k, u, n))
    for f in failures:
        print("FAILED:", f)
    if args.table_only:
        return 0
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
