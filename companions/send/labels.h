// Making a message fit for the wire: MIME labels and a transfer encoding on
// a body that needs them, encoded words in header fields that hold text
// other than ASCII, every field folded, and a Message-ID.  The encoders are
// the MIME writer's (mime/include/wire.h), which the program's sent-mail record
// uses too.
#pragma once

#include <string>

#include "reader.h"
#include "wire.h"

namespace mailer {

using mime::BodyLabels;
using mime::LabelsFor;

// Encodes and folds the header fields and labels the body as they need.
// Encoded words the user already wrote stay, and so does the body of a
// message that has a Content-Type or Content-Transfer-Encoding; bare CRs
// go from the body either way.
void LabelMessage(Outgoing& message);

// Adds "Message-ID: <...@DOMAIN>" unless the message has one.  An empty
// domain means this host's name.
void AddMessageId(Outgoing& message, const std::string& domain);

// This host's fully qualified name, as well as it can be found.
std::string HostDomain();

}  // namespace mailer
