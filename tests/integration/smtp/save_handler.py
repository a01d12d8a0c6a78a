"""An aiosmtpd handler that saves each message it takes: envelope sender,
recipients and data, one JSON file a message, in the directory it is given."""

import base64
import json
import os


class SaveHandler:
    def __init__(self, directory):
        self.directory = directory
        self.count = 0

    @classmethod
    def from_cli(cls, parser, *args):
        if len(args) != 1:
            parser.error("SaveHandler takes the directory to save into")
        return cls(args[0])

    async def handle_DATA(self, server, session, envelope):
        self.count += 1
        record = {
            "mail_from": envelope.mail_from,
            "rcpt_tos": list(envelope.rcpt_tos),
            "data": envelope.original_content.decode("utf-8", "replace"),
            "raw": base64.b64encode(envelope.original_content).decode("ascii"),
        }
        name = os.path.join(self.directory, "message-%d.json" % self.count)
        with open(name + ".part", "w") as out:
            json.dump(record, out)
        os.rename(name + ".part", name)
        return "250 Message accepted for delivery"
