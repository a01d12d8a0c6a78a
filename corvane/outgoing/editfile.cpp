// The edit file: its header from the compose dialog, the quoted or
// forwarded messages, an include file and the signature.
#include <strings.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/program.h"
#include "mailbox/mailbox.h"
#include "mailfile/fromline.h"
#include "mailfile/header.h"
#include "outgoing/address.h"
#include "outgoing/outgoing.h"
#include "settings/inifile.h"
#include "mime.h"

std::string ReplyInReplyTo;
std::string ReplyQuote;
std::string ComposeBody;
std::string ReplyReferences;
bool MessageGone = false;
bool ForwardAttached = false;

namespace {

constexpr int kDateRoom = 80;
const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

std::tm LocalNow() {
    tzset();
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    return tm;
}
constexpr const char* kListSeparators = ", ";

// The edit file is UTF-8 throughout, as the editor opens it and the mailer
// labels it.  Text that comes in as it stands in a mailbox, a field or a
// file is taken as Latin-1 where it is not valid UTF-8, as the program
// shows it: a plain 8-bit message quoted under the UTF-8 sender's name
// would otherwise make a file of two charsets, which no editor can show
// and save right.
std::string Latin1AsUtf8(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size() * 2);
    for (const unsigned char c : bytes) {
        if (c < 0x80) {
            text += static_cast<char>(c);
        } else {
            text += static_cast<char>(0xC0 | (c >> 6));
            text += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return text;
}

bool IsUtf8Text(const std::string& bytes) { return mime::TextAsUtf8(bytes) == bytes; }

// A line of a plain message in UTF-8: as it is when it is UTF-8, else
// taken as Latin-1.
std::string LineAsUtf8(const std::string& line) { return IsUtf8Text(line) ? line : Latin1AsUtf8(line); }

void PutField(HWND dialog, int id, const char* key, OutFile& edit) {
    edit.Write(EditFileField(key, mime::TextAsUtf8(WholeFieldText(dialog, id)), id != IDC_MAIL_SUBJECT));
}

// '"Full Name" <user@machine.domain>'
std::string SenderValue() {
    return QuotedName(mime::TextAsUtf8(CurrentUser.RealName)) + " <" +
           UserAddress() + ">";
}

// The replied message's identity, so that the receiver's client can thread
// the reply.
void PutReplyIds(OutFile& edit) {
    if (!ReplyInReplyTo.empty()) PutHead("In-Reply-To:", ReplyInReplyTo, edit);
    if (!ReplyReferences.empty()) edit.Write(FoldedWords("References:", ReplyReferences));
}

// Copies a text file line by line, in UTF-8.
void CopyText(HWND dialog, BlockReader& from, OutFile& edit) {
    std::string piece;
    std::string line;
    while (from.Read(piece, kComposePiece)) {
        line += piece;
        if (piece.back() == '\n') {
            edit.Write(mime::TextAsUtf8(line));
            line.clear();
        }
        Yield(dialog);
    }
    if (!line.empty()) edit.Write(mime::TextAsUtf8(line));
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

// The field as a reader sees it: encoded words decoded onto one line.
std::string ReadableField(const std::string& field) {
    if (field.find("=?") == std::string::npos) return mime::TextAsUtf8(field);
    const std::size_t colon = field.find(':');
    if (colon == std::string::npos) return field;
    return field.substr(0, colon + 1) + " " + mime::DecodeHeaderText(Unfold(field.substr(colon + 1))) + "\n";
}

bool HasMimeFields(const std::vector<std::string>& fields) {
    const auto named = [](std::string_view name, const char* want) {
        return name.size() == std::strlen(want) && strncasecmp(name.data(), want, name.size()) == 0;
    };
    for (const std::string& f : fields) {
        const std::string_view name = mailfile::FieldName(f);
        if (named(name, "MIME-Version") || named(name, "Content-Type")) return true;
    }
    return false;
}

void WriteLines(const std::string& text, const char* prefix, OutFile& edit) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        end = end == std::string::npos ? text.size() : end + 1;
        if (prefix != nullptr) edit.Write(prefix);
        std::string line = text.substr(pos, end - pos);
        if (line.back() != '\n') line += '\n';
        edit.Write(line);
        pos = end;
    }
}

// A MIME message is quoted or forwarded as its reader sees it: the header
// fields without the MIME ones, then the decoded text of its text parts,
// never its boundaries or transfer encoding.  False for a message that is
// not MIME, which is copied line for line.
bool CopyDecodedBlock(HWND window, const MsgRecord& rec, const char* prefix, BlockReader& mailbox, OutFile& edit,
                      char mode) {
    const FILEPOS headerEnd = rec.BodyPos != 0 ? rec.BodyPos : rec.MsgEnd;
    if (!HasMimeFields(HeaderFieldsFrom(mailbox, rec.MsgStart, headerEnd))) return false;
    std::string message;
    std::string piece;
    mailbox.Seek(rec.MsgStart);
    while (mailbox.Tell() < rec.MsgEnd && mailbox.Read(piece, kComposePiece)) message += piece;
    std::optional<std::string> text = mime::BodyTextForQuote(message);
    if (!text) return false;
    // the empty lines at its end, whichever parts they came from, are one
    while (!text->empty() && (text->back() == '\n' || text->back() == '\r')) text->pop_back();
    *text += '\n';
    const bool forward = mode == 'f';
    const char* quote = forward ? nullptr : prefix;
    mailbox.Seek(rec.MsgStart);
    std::string separator;
    ReadWholeLine(mailbox, separator);
    if (forward) edit.Write("ORIGINALLY " + separator);
    const FILEPOS from = !forward && rec.FromPos != 0 ? rec.FromPos : mailbox.Tell();
    for (const std::string& field : HeaderFieldsFrom(mailbox, from, headerEnd)) {
        if (mailfile::IsMimeField(field)) continue;
        WriteLines(ReadableField(field), quote, edit);
    }
    WriteLines("\n", quote, edit);
    WriteLines(*text, quote, edit);
    // The edit file is text: say what it cannot carry, and where it went,
    // rather than drop it without a word.
    const char* where = forward && ForwardAttached ? "[Attachment in the attached message: " : "[Attachment not included: ";
    for (const mime::Attachment& a : mime::ParseMessage(mailfile::WithoutSeparatorLines(message)).attachments)
        if (!a.inText)  // a named text part is quoted with the rest
            WriteLines(where + (a.name.empty() ? std::string("(no name)") : a.name) + ", " + a.type + ", " +
                           std::to_string(a.size) + " bytes]\n",
                       quote, edit);
    Yield(window);
    edit.Write("\n");
    return true;
}

// The message's block: quoted from its "From:" line (its separator line
// when it has none), or forwarded whole from its separator line; the
// mailbox's control lines are left out.
void CopyBlock(HWND window, const MsgRecord& rec, const char* prefix, BlockReader& mailbox, OutFile& edit, char mode) {
    if (CopyDecodedBlock(window, rec, prefix, mailbox, edit, mode)) return;
    std::string piece;
    const bool forward = mode == 'f';
    if (forward) {
        mailbox.Seek(rec.MsgStart);
        mailbox.Read(piece, kComposePiece);
        edit.Write("ORIGINALLY " + mime::TextAsUtf8(piece));
    } else {
        mailbox.Seek(rec.FromPos != 0 ? rec.FromPos : rec.MsgStart);
    }
    // Line by line: a quote is the author's line whole, with the prefix once
    // in front of it however long the line; a control line of the mailbox
    // goes whole.
    std::vector<std::string> pieces;
    while (mailbox.Tell() < rec.MsgEnd) {
        pieces.clear();
        while (mailbox.Tell() < rec.MsgEnd && mailbox.Read(piece, kComposePiece)) {
            pieces.push_back(piece);
            if (piece.back() == '\n') break;
        }
        if (pieces.empty()) break;
        if (!IsControlPiece(pieces.front(), true)) {
            std::string line;
            for (const std::string& p : pieces) line += p;
            if (!forward && prefix != nullptr) edit.Write(prefix);
            edit.Write(LineAsUtf8(line));
        }
        Yield(window);
    }
    edit.Write("\n");
}

// IncMsg's result; 1 also when the mailbox could not be opened (the user
// has been told).
int IncludeMessages(HWND dialog, const char* list, const char* prefix, OutFile& edit, char mode) {
    BlockReader mailbox;
    if (!mailbox.Open(CurrentMailbox())) {
        Warn(dialog, "Could not open mailbox.");
        return 1;
    }
    return IncMsg(dialog, list, prefix, mailbox, edit, mode);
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
    if (!signature.Open(ExpandHome(CurrentUser.Signature))) {
        Warn(dialog, "Could not open signature file.");
        return;
    }
    edit.Write("\n\n");
    CopyText(dialog, signature, edit);
}

}  // namespace

std::string* CreateHeaderFile(HWND dialog, std::string& nameBuffer, const char* includeText, int messagesFlag,
                              const char* quotePrefix, char mode) {
    MessageGone = false;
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
    if (mode == 'r') PutReplyIds(edit);
    edit.Write("\n");
    // A reply's own Edit starts with the replied text, quoted, when the user
    // wants it; Include... brings its own.
    if (mode == 'r' && includeText == nullptr) edit.Write(ReplyQuote);
    if (mode == 'm' && !ComposeBody.empty())
        edit.Write(ComposeBody.back() == '\n' ? ComposeBody : ComposeBody + "\n");
    if (includeText != nullptr) {
        if (messagesFlag != 0) {
            // A message that another program took out of the mailbox: no
            // file is made without it, and nothing is edited or sent.
            if (IncludeMessages(dialog, includeText, quotePrefix, edit, mode) == kIncludeLost) {
                MessageGone = true;
                edit.Close();
                std::remove(nameBuffer.c_str());
                return nullptr;
            }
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
    std::vector<int> indexes;
    bool correct = true;
    std::size_t pos = list.find_first_not_of(kListSeparators);
    for (;;) {
        long number = 0;
        if (pos == std::string::npos || !ItemNumber(list, pos, number) || number < 1 || number > MsgCount ||
            number > static_cast<long>(Messages.size())) {
            correct = false;
            break;
        }
        indexes.push_back(static_cast<int>(number - 1));
        pos = list.find_first_of(kListSeparators, pos);
        if (pos == std::string::npos) break;  // the last item ended the list
        pos = list.find_first_not_of(kListSeparators, pos);
    }
    // The numbers are those of the list the user sees; another program may
    // have moved the messages in the mailbox since it was indexed.
    std::vector<MsgRecord> messages;
    if (!indexes.empty()) {
        if (LocateMessages(CurrentMailbox(), indexes, messages, [window] { Yield(window); }) == Located::Lost) {
            Warn(0, kMessageLost);
            return kIncludeLost;
        }
        if (!mailbox.Open(CurrentMailbox())) {  // the file as it is now
            Warn(0, "Could not open mailbox.");
            return kIncludeLost;
        }
    }
    for (const MsgRecord& rec : messages) CopyBlock(window, rec, quotePrefix, mailbox, editFile, mode);
    if (!correct) {
        Warn(0, "Message line is incorrect\nAborting insertion");
        return 0;
    }
    return 1;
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
    const std::tm tm = LocalNow();
    // A numeric zone, which every reader takes; the zone's name after it
    // only when it is one (abbreviations such as "+04" are not).
    char offset[16] = {};
    std::strftime(offset, sizeof offset, "%z", &tm);
    char zone[16] = {};
    std::strftime(zone, sizeof zone, "%Z", &tm);
    std::string name;
    bool letters = zone[0] != '\0';
    for (const char* c = zone; *c != '\0'; ++c)
        if (!((*c >= 'A' && *c <= 'Z') || (*c >= 'a' && *c <= 'z'))) letters = false;
    if (letters) name = std::string(" (") + zone + ")";
    std::snprintf(text, sizeof text, "%s, %02d %s %d %02d:%02d:%02d %s%s", kDays[tm.tm_wday % 7], tm.tm_mday,
                  kMonths[tm.tm_mon % 12], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec, offset, name.c_str());
    return text;
}

std::string WholeFieldText(HWND dialog, int id) {
    const LRESULT length = SendDlgItemMessage(dialog, id, WM_GETTEXTLENGTH, 0, 0);
    return FieldText(dialog, id, static_cast<int>(length) + 1);
}

// An address field is written whole: as typed when it fits on its line,
// else its addresses split at the commas between them and folded onto
// further lines.  A subject is written whole on its line.
std::string EditFileField(const std::string& key, const std::string& value, bool addresses) {
    constexpr std::size_t kLineColumns = 78;
    if (value.empty()) return {};
    if (!addresses) {
        std::string line = value;  // one line, whatever was pasted into the field
        for (char& c : line)
            if (c == '\r' || c == '\n') c = ' ';
        return key + " " + line + "\n";
    }
    if (key.size() + 1 + value.size() <= kLineColumns && value.find_first_of("\r\n") == std::string::npos)
        return key + " " + value + "\n";
    const std::vector<std::string> entries = SplitAddressList(value);
    return entries.empty() ? std::string() : FoldedAddressField(key, entries);
}
