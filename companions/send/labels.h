// Making a message fit for the wire: MIME labels and a transfer encoding on
// a body that needs them, encoded words in header fields that hold text
// other than ASCII, and a Message-ID.  The encoders are GMime's.
#pragma once

#include <string>

#include "reader.h"

namespace mailer {

// What the body needs, as the labels say it.
struct BodyLabels {
    bool needed = false;      // the body is not plain ASCII or has a line over 998 bytes
    std::string charset;      // "UTF-8", "ISO-8859-1" (not valid UTF-8) or "US-ASCII"
    bool quotedPrintable = false;  // a line is longer than 998 bytes: else 8bit
};
BodyLabels LabelsFor(const std::string& body);

// Encodes the header fields and the body as they need.  Fields the user
// already wrote in MIME form (encoded words) are left alone, and so is the
// body of a message that has a Content-Type or Content-Transfer-Encoding.
void LabelMessage(Outgoing& message);

// Adds "Message-ID: <...@DOMAIN>" unless the message has one.  An empty
// domain means this host's name.
void AddMessageId(Outgoing& message, const std::string& domain);

// This host's fully qualified name, as well as it can be found.
std::string HostDomain();

}  // namespace mailer
