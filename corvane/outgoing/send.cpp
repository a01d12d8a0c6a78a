// Sending: the mailer copy with its address lines one address a line, the
// mailer's command line, and the sent-mail record appended as a message of
// a mailbox.
#include <strings.h>

#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "common/program.h"
#include "mailbox/mailbox.h"
#include "mailfile/append.h"
#include "mailfile/fromline.h"
#include "mailfile/header.h"
#include "outgoing/address.h"
#include "outgoing/outgoing.h"
#include "settings/inifile.h"
#include "attach.h"
#include "wire.h"

std::string EditFile;

namespace {

constexpr const char* kWhiteSpace = " \t\n\v\f\r";
constexpr const char* kContinuationIndent = "   ";  // PutHead adds the fourth blank
constexpr const char* kNoSentFile = "Could not access Mail sent file.";

bool EndsLine(const std::string& line) { return !line.empty() && line.back() == '\n'; }

// The field name a header line begins with ("To:"), and where it ends;
// empty for a continuation line, which belongs to the field above it and
// never starts one of its own, whatever it reads like.
std::string FieldKey(const std::string& line, std::size_t& end) {
    end = mailfile::IsContinuationLine(line) ? 0 : line.find_first_of(kWhiteSpace);
    if (end == std::string::npos) end = line.size();
    return line.substr(0, end);
}

// Where the header ends: the first empty line (a line of blanks does not
// end it), or the end of the file.
std::size_t HeaderEnd(const std::vector<std::string>& lines) {
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (StartsWithLineEnd(lines[i])) return i;
    return lines.size();
}

// What the mailer copy and the record share: one Date and one Message-ID,
// so that the record is the message as sent.
struct Stamp {
    std::string date;
    std::string messageId;
};

// No Message-ID of ours when the user wrote one into the header.
Stamp MakeStamp(const std::vector<std::string>& lines, std::size_t headerEnd) {
    for (std::size_t i = 0; i < headerEnd; ++i)
        if (strncasecmp(lines[i].c_str(), "Message-ID:", 11) == 0) return {ArpaDate(), {}};
    const std::string sender = UserAddress();
    const std::size_t at = sender.rfind('@');
    return {ArpaDate(), mime::MakeMessageId(at == std::string::npos ? std::string() : sender.substr(at + 1))};
}

std::string StampLines(const Stamp& stamp) {
    std::string lines = "X-Mailer: " + std::string(kVersionText) + "\n" + "Date: " + stamp.date + "\n";
    if (!stamp.messageId.empty()) lines += "Message-ID: " + stamp.messageId + "\n";
    return lines;
}

// The header is read by fields: the first To:, Cc: and Bcc: fields are
// written one address a line, their folds undone first; everything else,
// continuation lines with their field, passes as it is.
std::string MailerCopyText(const std::vector<std::string>& lines, const Stamp& stamp) {
    std::string text = StampLines(stamp);
    const std::size_t headerEnd = HeaderEnd(lines);
    bool split[3] = {};
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::size_t wordEnd = 0;
        const std::string word = i < headerEnd ? FieldKey(lines[i], wordEnd) : std::string();
        const int key = i < headerEnd ? CheckKeyWord(word) : -1;
        if ((key != kKeyTo && key != kKeyCc && key != kKeyBcc) || split[key - kKeyTo]) {
            text += lines[i];
            if (i + 1 == lines.size() && !EndsLine(lines[i])) text += "\n";
            continue;
        }
        split[key - kKeyTo] = true;
        std::string value = lines[i].substr(wordEnd);
        while (i + 1 < headerEnd && mailfile::IsContinuationLine(lines[i + 1])) value += lines[++i];
        text += AddressLines(word, value);
    }
    return text;
}

// The edit file's header as fields, each with its continuation lines;
// a line that is no field stands alone, with an empty name.
std::vector<std::pair<std::string, std::string>> HeaderFields(const std::vector<std::string>& lines, std::size_t end) {
    std::vector<std::pair<std::string, std::string>> fields;
    for (std::size_t i = 0; i < end; ++i) {
        std::string line = lines[i];
        if (!line.empty() && line.back() == '\n') line.pop_back();
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::size_t colon = line.find(':');
        const bool field = colon != std::string::npos && colon > 0 && line.find_first_of(kWhiteSpace) > colon;
        if (mailfile::IsContinuationLine(line) && !fields.empty() && !fields.back().first.empty()) {
            fields.back().second += "\n" + line;
        } else if (field) {
            fields.emplace_back(line.substr(0, colon), line.substr(colon + 1));
        } else {
            fields.emplace_back(std::string(), line);
        }
    }
    return fields;
}

bool NamedNoCase(const std::string& a, const char* b) { return strcasecmp(a.c_str(), b) == 0; }

// The record: one From_ line, then the message as it goes out: the X-Mailer,
// Date and Message-ID lines, the edit file's header fields encoded and
// folded as the mailer writes them (address lines not split), the MIME
// labels its body needs, and the body (with the files of the Attach lines,
// multipart as the mailer makes it); its lines that begin with "From " are
// quoted as ">From ", and an empty line ends the message.
std::string RecordText(const std::vector<std::string>& lines, const Stamp& stamp,
                       const std::vector<mime::AttachedFile>& files) {
    std::string text = StampLines(stamp);
    const std::size_t headerEnd = HeaderEnd(lines);
    bool labelled = false, version = false;
    std::string seed = stamp.messageId;  // the boundary's, as the mailer draws it
    // With files the body's own labels go to its part; the message's
    // labels say multipart.
    std::vector<std::pair<std::string, std::string>> labels;
    for (const auto& [name, value] : HeaderFields(lines, headerEnd)) {
        if (name.empty()) {
            text += value + "\n";
            continue;
        }
        if (mime::IsAttachFieldName(name)) continue;
        const bool label = NamedNoCase(name, "Content-Type") || NamedNoCase(name, "Content-Transfer-Encoding");
        labelled = labelled || label;
        version = version || NamedNoCase(name, "MIME-Version");
        if (seed.empty() && NamedNoCase(name, "Message-ID")) {
            const std::size_t first = value.find_first_not_of(kWhiteSpace);
            if (first != std::string::npos) seed = value.substr(first, value.find_last_not_of(kWhiteSpace) + 1 - first);
        }
        const std::string field = mime::WireField(name, value);
        if (label && !files.empty()) {
            labels.emplace_back(name, field.substr(name.size() + 1));
            continue;
        }
        text += field + "\n";
    }
    std::string body;
    for (std::size_t i = headerEnd + 1; i < lines.size(); ++i) body += lines[i];
    body = mime::PlainBody(body);
    if (!labelled) labels = mime::LabelBody(body, version || !files.empty());
    if (!files.empty()) labels = mime::MixedBody(labels, body, files, version, seed);
    for (const auto& [name, value] : labels) text += name + ":" + value + "\n";
    text += "\n" + body;
    if (text.back() != '\n') text += "\n";
    return mailfile::FromLine(UserAddress(), std::time(nullptr)) +
           mailfile::QuoteFromLines(text) + "\n";
}

// The files the header's Attach lines name, read whole; false, the user
// told which one, when one cannot be read.
bool ReadAttachments(const std::vector<std::string>& lines, std::vector<mime::AttachedFile>& files) {
    std::string reason;
    if (mime::ReadAttachedFiles(HeaderFields(lines, HeaderEnd(lines)), GetFileMediaType, files, reason)) return true;
    Warn(0, (reason + "\nNothing was sent.").c_str());
    return false;
}

// Why there is no record, for the user: beyond a file that cannot be
// opened, what stood in the way.
std::string RecordFailure(const std::string& path, mailfile::Status status, int error) {
    switch (status) {
    case mailfile::Status::kMissing:
    case mailfile::Status::kDanglingLink:
    case mailfile::Status::kNotAFile:
    case mailfile::Status::kCannotOpen:
        // Which file, and why: the user has to mend the setting.
        return std::string(kNoSentFile) + "\n" + path + (error != 0 ? ": " + std::string(std::strerror(error)) : "");
    default:
        break;
    }
    return std::string(kNoSentFile) + "\nIt " + mailfile::Describe(status, error) +
           ".\nThe message is sent without a record.";
}

bool WriteMailerCopy(const std::vector<std::string>& lines, const Stamp& stamp) {
    OutFile copy;
    MakeTempName(EditFile);
    if (!copy.CreatePrivate(EditFile)) return false;
    copy.Write(MailerCopyText(lines, stamp));
    // A cut copy would go out as though it were the message.
    return copy.Close();
}

}  // namespace

std::string UserAddress() {
    return !CurrentUser.Address.empty() ? CurrentUser.Address : SenderAddress(CurrentUser.UserName, Machine, Domain);
}

UINT StartEditor(const std::string& file) {
    return StartUserProgram(CurrentUser.Editor, file, SW_SHOWNORMAL);
}

bool SendMailMessage(FILEPOS lengthBeforeEditing, char mode) {
    if (GetFileLength(EditFile) == lengthBeforeEditing && mode != 'f') {
        Warn(0, "File has not been modified");
        return false;
    }
    std::vector<std::string> lines;
    if (!ReadFileLines(EditFile, lines)) {
        Warn(0, "Could not open created message file.");
        return false;
    }
    // A file to attach that cannot be read stops the sending before anything
    // is written: the mailer would refuse it, and the record would lie.
    std::vector<mime::AttachedFile> files;
    if (!ReadAttachments(lines, files)) return false;
    const Stamp stamp = MakeStamp(lines, HeaderEnd(lines));
    if (!WriteMailerCopy(lines, stamp)) {
        Warn(0, "Could not create TMP file.");
        return false;
    }
    // The record is appended as delivery agents append: under their lock,
    // whole or not at all.  Another program holding the lock past the wait
    // costs the record, not the sending.
    const auto yield = [] { Yield(0); };
    mailfile::AppendSpan span;
    bool recorded = false;
    const std::string sentFile = ExpandHome(CurrentUser.MailSent);
    if (!sentFile.empty()) {
        int error = 0;
        const mailfile::Status status = mailfile::AppendMessage(sentFile, RecordText(lines, stamp, files),
                                                                mailfile::Separation::kEmptyLine, yield, &span, &error);
        recorded = status == mailfile::Status::kOk;
        if (!recorded) Warn(0, RecordFailure(sentFile, status, error).c_str());
    }
    // Nothing counts as sent, and nothing stays recorded, unless the mailer runs.
    if (StartUserProgram(Mailer + " -t -f", EditFile, SW_MINIMIZE) < 32) {
        if (recorded) mailfile::TakeBackAppend(sentFile, span, yield);
        Warn(0, "Could not start the mailer program.");
        return false;
    }
    KeepTempFile(EditFile);  // the mailer reads it when it gets to it
    return true;
}

std::string AddressLines(const std::string& keyword, const std::string& value) {
    std::string lines;
    for (const std::string& address : SplitAddressList(value))
        lines += (lines.empty() ? keyword : std::string(kContinuationIndent)) + " " + address + "\n";
    return lines;
}
