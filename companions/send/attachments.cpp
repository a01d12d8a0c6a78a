/*
 * Moves attached files from the header of an outgoing message into its MIME body. ReadAttachments
 * must run before AttachFiles, which erases the Attach fields the first one reads. Fields marked
 * as lists are passed over throughout.
 */
#include "attachments.h"

#include <algorithm>

#include "platform/platform.h"

namespace mailer {

bool ReadAttachments(const Outgoing& message, std::vector<mime::AttachedFile>& files, std::string& reason) {
    std::vector<std::pair<std::string, std::string>> fields;
    for (const Field& f : message.header)
        if (!f.list) fields.emplace_back(f.name, f.value);
    return mime::ReadAttachedFiles(fields, GetFileMediaType, files, reason);
}

void AttachFiles(Outgoing& message, const std::vector<mime::AttachedFile>& files) {
    // Done even when there are no files, so the Attach lines do not go out with the message.
    std::erase_if(message.header, [](const Field& f) { return !f.list && mime::IsAttachFieldName(f.name); });
    if (files.empty()) return;
    std::vector<std::pair<std::string, std::string>> labels;
    bool version = false;
    std::string messageId;
    for (const Field& f : message.header) {
        if (f.list) continue;
        if (EqualNoCase(f.name, "Content-Type") || EqualNoCase(f.name, "Content-Transfer-Encoding"))
            labels.emplace_back(f.name, f.value);
        version = version || EqualNoCase(f.name, "MIME-Version");
        // The first Message-ID that is not blank counts, without the white space around it: "
        // <a@b>" has its first character at 1 and its last at 5, which gives 5 characters.
        if (EqualNoCase(f.name, "Message-ID") && messageId.empty()) {
            const auto first = f.value.find_first_not_of(" \t\r\n");
            if (first != std::string::npos) messageId = f.value.substr(first, f.value.find_last_not_of(" \t\r\n") + 1 - first);
        }
    }
    // The labels were copied above for MixedBody; left in the header they would describe a body
    // that is no longer the plain one.
    std::erase_if(message.header, [](const Field& f) {
        return !f.list && (EqualNoCase(f.name, "Content-Type") || EqualNoCase(f.name, "Content-Transfer-Encoding"));
    });
    for (auto& [name, value] : mime::MixedBody(labels, message.body, files, version, messageId))
        message.header.push_back({name, value, false, {}});
}

}  // namespace mailer
