// The edit file: its header from the compose dialog, the quoted or
// forwarded messages, an include file and the signature.
#include <cstdio>
#include <ctime>
#include <string>

#include "mailbox/mailbox.h"
#include "outgoing/outgoing.h"
#include "settings/inifile.h"
#include "shell/globals.h"

namespace {

constexpr int kFieldRoom = 80;  // a header field keeps its first 79 characters
constexpr int kDateRoom = 80;
constexpr const char* kListSeparators = ", ";

void PutField(HWND dialog, int id, const char* key, OutFile& edit) {
    const std::string value = FieldText(dialog, id, kFieldRoom);
    if (!value.empty()) PutHead(key, value, edit);
}

// '"Full Name" <user@machine.domain>'
std::string SenderValue() {
    return "\"" + CurrentUser.RealName + "\" <" + CurrentUser.UserName + "@" + Machine + "." + Domain + ">";
}

// Copies a text file unchanged, piece by piece.
void CopyText(HWND dialog, BlockReader& from, OutFile& edit) {
    std::string piece;
    while (from.Read(piece, kComposePiece)) {
        edit.Write(piece);
        Yield(dialog);
    }
}

// One item of the message list from `pos`: its number, read as a decimal
// from its first character; false when it does not begin with one.
bool ItemNumber(const std::string& list, std::size_t pos, long& number) {
    std::size_t i = pos;
    bool negative = false;
    if (i < list.size() && (list[i] == '+' || list[i] == '-')) negative = list[i++] == '-';
    const std::size_t digits = i;
    number = 0;
    constexpr long kBeyondAnyMessage = 1L << 40;
    for (; i < list.size() && list[i] >= '0' && list[i] <= '9'; ++i)
        if (number < kBeyondAnyMessage) number = number * 10 + (list[i] - '0');
    if (negative) number = -number;
    return i > digits;
}

// The message's block: quoted from its "From:" line (its separator line
// when it has none), or forwarded whole from its separator line; the
// mailbox's control lines are left out.
void CopyBlock(HWND window, const MsgRecord& rec, const char* prefix, BlockReader& mailbox, OutFile& edit, char mode) {
    std::string piece;
    const bool forward = mode == 'f';
    if (forward) {
        mailbox.Seek(rec.MsgStart);
        mailbox.Read(piece, kComposePiece);
        edit.Write("ORIGINALLY " + piece);
    } else {
        mailbox.Seek(rec.FromPos != 0 ? rec.FromPos : rec.MsgStart);
    }
    while (mailbox.Tell() < rec.MsgEnd && mailbox.Read(piece, kComposePiece)) {
        if (!IsControlPiece(piece, true)) {
            if (!forward && prefix != nullptr) edit.Write(prefix);
            edit.Write(piece);
        }
        Yield(window);
    }
    edit.Write("\n");
}

void IncludeMessages(HWND dialog, const char* list, const char* prefix, OutFile& edit, char mode) {
    BlockReader mailbox;
    if (!mailbox.Open(CurrentUser.Mailbox)) {
        Warn(dialog, "Could not open mailbox.");
        return;
    }
    IncMsg(dialog, list, prefix, mailbox, edit, mode);
}

void IncludeFile(HWND dialog, const char* name, OutFile& edit) {
    BlockReader file;
    if (!file.Open(name)) {
        Warn(dialog, "Could not open include file.");
        return;
    }
    CopyText(dialog, file, edit);
}

void AppendSignature(HWND dialog, OutFile& edit) {
    BlockReader signature;
    if (!signature.Open(CurrentUser.Signature)) {
        Warn(dialog, "Could not open signature file.");
        return;
    }
    edit.Write("\n\n");
    CopyText(dialog, signature, edit);
}

}  // namespace

std::string* CreateHeaderFile(HWND dialog, std::string& nameBuffer, const char* includeText, int messagesFlag,
                              const char* quotePrefix, char mode) {
    MakeTempName(nameBuffer);
    OutFile edit;
    if (!edit.CreatePrivate(nameBuffer)) {
        Warn(dialog, "Could not create TMP file.");
        return nullptr;
    }
    PutHead("From:", SenderValue(), edit);
    PutField(dialog, IDC_MAIL_TO, "To:", edit);
    PutField(dialog, IDC_MAIL_CC, "Cc:", edit);
    PutField(dialog, IDC_MAIL_BCC, "Bcc:", edit);
    Yield(dialog);
    PutField(dialog, IDC_MAIL_SUBJECT, "Subject:", edit);
    edit.Write("\n");
    if (includeText != nullptr) {
        if (messagesFlag != 0) {
            IncludeMessages(dialog, includeText, quotePrefix, edit, mode);
        } else {
            IncludeFile(dialog, includeText, edit);
        }
    }
    if (!CurrentUser.Signature.empty() && mode != 'f') AppendSignature(dialog, edit);
    if (!edit.Close()) {
        // A cut edit file would be sent as though it were the message.
        Warn(dialog, "Could not create TMP file.");
        return nullptr;
    }
    return &nameBuffer;
}

int IncMsg(HWND window, const std::string& list, const char* quotePrefix, BlockReader& mailbox, OutFile& editFile,
           char mode) {
    std::size_t pos = list.find_first_not_of(kListSeparators);
    for (;;) {
        long number = 0;
        if (pos == std::string::npos || !ItemNumber(list, pos, number) || number < 1 || number > MsgCount ||
            number > static_cast<long>(Messages.size())) {
            Warn(0, "Message line is incorrect\nAborting insertion");
            return 0;
        }
        CopyBlock(window, Messages[static_cast<std::size_t>(number - 1)], quotePrefix, mailbox, editFile, mode);
        pos = list.find_first_of(kListSeparators, pos);
        if (pos == std::string::npos) return 1;  // the last item ended the list
        pos = list.find_first_not_of(kListSeparators, pos);
    }
}

// Written whole: only the "From:" line can pass the old 127 characters, and
// cutting it would cut the sender's address.
void PutHead(const std::string& key, const std::string& value, OutFile& stream) {
    stream.Write(key + " " + value + "\n");
}

// English names whatever the locale; the zone from TZ as the C library
// reads it.
const char* ArpaDate() {
    static char text[kDateRoom];
    static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    tzset();
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    char zone[16] = {};  // zone abbreviations are short
    std::strftime(zone, sizeof zone, "%Z", &tm);
    std::snprintf(text, sizeof text, "%s, %02d %s %d %02d:%02d:%02d %s", kDays[tm.tm_wday % 7], tm.tm_mday,
                  kMonths[tm.tm_mon % 12], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec, zone);
    return text;
}
