// The files a message's "Attach:" lines name, sent with it as the parts of
// a multipart/mixed message (mime/include/attach.h, as the program's record has it).
#pragma once

#include <string>
#include <vector>

#include "attach.h"
#include "reader.h"

namespace mailer {

// Reads the files the Attach fields name.  False, with the reason in
// `reason`, when one is missing or cannot be read.
bool ReadAttachments(const Outgoing& message, std::vector<mime::AttachedFile>& files, std::string& reason);

// Drops the Attach fields; with files, makes the labelled message (after
// LabelMessage and AddMessageId) multipart: its body and body labels become
// the first part.
void AttachFiles(Outgoing& message, const std::vector<mime::AttachedFile>& files);

}  // namespace mailer
