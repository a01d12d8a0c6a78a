// The compose dialog: new message, reply and forward.
#include "common/program.h"
#include "outgoing/mail.h"

#include "filsel.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "mailbox/mailbox.h"
#include "mailfile/fromline.h"
#include "mailfile/header.h"
#include "outgoing/address.h"
#include "outgoing/mailto.h"
#include "outgoing/outgoing.h"
#include "resources/resources.h"
#include "settings/inifile.h"
#include "attach.h"
#include "mime.h"

namespace {

char ComposeMode = 'm';
int ComposeEdited = 0;
FILEPOS ComposeLength = 0;
int ComposeResult = 0;
// The edit file made for this dialog (empty until one is), and the field
// texts that went into its header.
std::string ComposeFile;
std::string WrittenFields[4];
// Files chosen with Attach...; each goes into the edit file as an
// "Attach: PATH" line of its header, which the mailer sends as a part.
std::vector<std::string> ComposeAttachments;
std::size_t AttachWritten = 0;  // how many of them the edit file was given: a line the user deleted stays out
FileInfoBlock AttachFileInfo;
// A reply's To and Cc fields: to the author, and to all (the author, the
// To and the Cc addresses, without the user's own).
std::string ReplyTo[2], ReplyCc[2];
// The forwarded message as a file of its own, attached whole.
std::string ForwardCopy;  // kept between uses: the next Attach... starts where the last ended

constexpr int kHeaderFields[4] = {IDC_MAIL_TO, IDC_MAIL_CC, IDC_MAIL_BCC, IDC_MAIL_SUBJECT};
constexpr const char* kHeaderKeys[4] = {"To:", "Cc:", "Bcc:", "Subject:"};
constexpr const char* kWhiteSpace = " \t\n\v\f\r";
constexpr const char* kNoSubject = "RE: --- NO SUBJECT --";

// The message concerned by a reply or forward: the panel's first selected line.
int ConcernedIndex() { return nSel.empty() ? 0 : nSel[0]; }

bool HasRecord(int index) { return index >= 0 && index < MsgCount && index < static_cast<int>(Messages.size()); }

bool SameNoCase(const std::string& a, const char* b) { return strcasecmp(a.c_str(), b) == 0; }

struct Field {
    std::string name;   // as written, without the colon
    std::string value;  // raw: the text after the colon with its continuation lines
};

// The header fields of a message, from its separator line to the empty line
// that ends its header, each whole however long (an address that stands
// past the first piece must not be cut); the mailbox's control lines and
// lines that start no field are left out.
std::vector<Field> HeaderFields(BlockReader& mailbox, const MsgRecord& rec) {
    std::vector<Field> fields;
    const FILEPOS end = rec.BodyPos != 0 ? rec.BodyPos : rec.MsgEnd;
    for (const std::string& field : HeaderFieldsFrom(mailbox, rec.MsgStart, end)) {
        const std::string_view name = mailfile::FieldName(field);
        if (!name.empty()) fields.push_back({std::string(name), field.substr(field.find(':') + 1)});
    }
    return fields;
}

const Field* FirstField(const std::vector<Field>& fields, const char* name) {
    for (const Field& f : fields)
        if (SameNoCase(f.name, name)) return &f;
    return nullptr;
}

bool IsControlOrBlank(char c) {
    const auto u = static_cast<unsigned char>(c);
    return u <= 0x20 || u == 0x7F;
}

// The bare addresses of an address field, separated by ", ".  An
// "address" with a blank or a control character inside (a forged
// "<boss@x Bcc: spy@y>") is none: it is not offered.
std::string AddressText(const std::string& value) {
    std::string text;
    for (const std::string& entry : SplitAddressList(value))
        for (const std::string& address : BareAddresses(entry))
            if (std::none_of(address.begin(), address.end(), IsControlOrBlank))
                text += (text.empty() ? "" : ", ") + address;
    return text;
}

// A text of the replied message as one line of plain characters: line
// ends, tabs and other control characters become blanks.
std::string OneLine(std::string text) {
    for (char& c : text)
        if (IsControlOrBlank(c)) c = ' ';
    return text;
}

// The author's addresses: Reply-To, else From; the envelope's Return-Path
// (on this platform a list's bounce address) only when there is neither.
std::string ReplyAddresses(const std::vector<Field>& fields) {
    for (const char* name : {"Reply-To", "From", "Return-Path"}) {
        const Field* f = FirstField(fields, name);
        if (f == nullptr) continue;
        const std::string text = AddressText(f->value);
        if (!text.empty()) return text;
    }
    return {};
}

// "RE: " in front of the unfolded subject, unless it already begins with a
// "Re:" of any case or holds one at its first capital R.  The blank that
// followed the keyword is kept, as "RE: " + " Minutes" gives it.
std::string ReplySubject(const std::string& raw) {
    // Encoded words are shown as the reader sees them; the mailer encodes
    // the text again where it needs it.
    const std::string subject = OneLine(mime::DecodeHeaderText(Unfold(raw)));
    if (subject.size() >= 3 && strncasecmp(subject.c_str(), "re:", 3) == 0) return subject;
    const std::string rest = (!raw.empty() && (raw[0] == ' ' || raw[0] == '\t') ? " " : "") + subject;
    const std::size_t r = rest.find('R');
    if (r != std::string::npos && rest.size() >= r + 3 && std::toupper(static_cast<unsigned char>(rest[r + 1])) == 'E' &&
        rest[r + 2] == ':')
        return rest.substr(r);
    return "RE: " + rest;
}

// The message ids of a field's value ("<local@domain>"), each once; anything
// else in it (comments, stray words, a forged "Bcc: ...") is left out, and
// so is an id that holds a blank or a control character, so what the reply
// writes into its header can never become a field of its own.
std::vector<std::string> MessageIds(const std::string& value) {
    std::vector<std::string> ids;
    for (std::size_t open = value.find('<'); open != std::string::npos; open = value.find('<', open + 1)) {
        const std::size_t close = value.find('>', open);
        if (close == std::string::npos) break;
        const std::string id = value.substr(open, close - open + 1);
        const bool clean = std::all_of(id.begin() + 1, id.end() - 1, [](char c) {
            const auto u = static_cast<unsigned char>(c);
            return u > 0x20 && u != 0x7F && c != '<';
        });
        if (clean && id.size() > 2 && id.find('@') != std::string::npos &&
            std::find(ids.begin(), ids.end(), id) == ids.end())
            ids.push_back(id);
    }
    return ids;
}

// In-Reply-To and References from the replied message's Message-ID and its
// own References (or its In-Reply-To, when that names one message).
void ReplyIds(const std::vector<Field>& fields) {
    const Field* id = FirstField(fields, "Message-ID");
    const std::vector<std::string> own = id == nullptr ? std::vector<std::string>() : MessageIds(id->value);
    if (own.empty()) return;
    ReplyInReplyTo = own.front();
    std::vector<std::string> references;
    if (const Field* refs = FirstField(fields, "References"); refs != nullptr) {
        references = MessageIds(refs->value);
    } else if (const Field* parent = FirstField(fields, "In-Reply-To"); parent != nullptr) {
        references = MessageIds(parent->value);
        if (references.size() != 1) references.clear();
    }
    std::erase(references, ReplyInReplyTo);
    references.push_back(ReplyInReplyTo);
    ReplyReferences.clear();
    for (const std::string& r : references) ReplyReferences += (ReplyReferences.empty() ? "" : " ") + r;
}

// The message from its separator line to its end, as the mailbox holds it.
std::string MessageBytes(BlockReader& mailbox, const MsgRecord& rec) {
    std::string bytes;
    std::string line;
    if (!mailbox.Seek(rec.MsgStart)) return bytes;
    while (mailbox.Tell() < rec.MsgEnd && ReadWholeLine(mailbox, line)) bytes += line;
    return bytes;
}

// The name that wrote a message, as its From field shows it decoded:
// the display name, else the address.
std::string AuthorName(const std::string& from) {
    const std::size_t angle = from.find('<');
    // "addr (Name)": the name in the comment
    const std::size_t open = from.find('('), close = from.rfind(')');
    if (angle == std::string::npos && open != std::string::npos && close != std::string::npos && close > open + 1)
        return from.substr(open + 1, close - open - 1);
    std::string name = angle == std::string::npos ? from : from.substr(0, angle);
    std::erase(name, '"');
    const std::size_t first = name.find_first_not_of(" \t");
    if (first == std::string::npos) {
        const std::size_t close = from.find('>', angle);
        return angle == std::string::npos ? std::string() : from.substr(angle + 1, close - angle - 1);
    }
    return name.substr(first, name.find_last_not_of(" \t") + 1 - first);
}

// "On DATE, NAME wrote:" and the message's decoded text with "> " before
// each line (">" alone before an empty one), then an empty line to write on.
std::string QuotedReply(const std::string& bytes) {
    const mime::Message message = mime::ParseMessage(bytes);
    const std::string name = AuthorName(message.from);
    std::string text = message.text;
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    std::string quote = (message.date.empty() ? "" : "On " + Unfold(message.date) + ", ") +
                        (name.empty() ? std::string("someone") : name) + " wrote:\n";
    for (std::size_t start = 0; start <= text.size();) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        quote += line.empty() ? ">\n" : "> " + line + "\n";
        start = end + 1;
    }
    return quote + "\n";
}

// The bare addresses of a field, each once, case not counted.
std::vector<std::string> FieldAddresses(const Field* f) {
    std::vector<std::string> out;
    if (f == nullptr) return out;
    for (const std::string& entry : SplitAddressList(f->value))
        for (const std::string& address : BareAddresses(entry)) out.push_back(address);
    return out;
}

bool IsOwnAddress(const std::string& address) {
    return strcasecmp(address.c_str(), UserAddress().c_str()) == 0 ||
           strcasecmp(address.c_str(), SenderAddress(CurrentUser.UserName, Machine, Domain).c_str()) == 0;
}

// ", "-joined, without the user's own addresses and those already taken.
std::string OthersText(const std::vector<std::string>& addresses, std::vector<std::string>& taken) {
    std::string text;
    for (const std::string& a : addresses) {
        if (IsOwnAddress(a)) continue;
        if (std::any_of(taken.begin(), taken.end(), [&](const std::string& t) { return strcasecmp(t.c_str(), a.c_str()) == 0; }))
            continue;
        taken.push_back(a);
        text += (text.empty() ? "" : ", ") + a;
    }
    return text;
}

void ReplyAllFields(const std::vector<Field>& fields) {
    ReplyTo[0] = ReplyAddresses(fields);
    const Field* cc = FirstField(fields, "Cc");
    ReplyCc[0] = cc == nullptr ? std::string() : AddressText(cc->value);
    std::vector<std::string> taken;
    std::vector<std::string> to;
    for (const std::string& entry : SplitAddressList(ReplyTo[0])) to.push_back(entry);
    for (const std::string& a : FieldAddresses(FirstField(fields, "To"))) to.push_back(a);
    ReplyTo[1] = OthersText(to, taken);
    ReplyCc[1] = OthersText(FieldAddresses(cc), taken);
}

void ReplyAllRule(HWND dialog) {
    const int all = IsDlgButtonChecked(dialog, IDC_MAIL_ALL) != 0 ? 1 : 0;
    SetDlgItemText(dialog, IDC_MAIL_TO, ReplyTo[all].c_str());
    SetDlgItemText(dialog, IDC_MAIL_CC, ReplyCc[all].c_str());
}

// False when the replied message is no longer in the mailbox (the user has
// been told): the dialog then does not go on.
bool ReplySetUp(HWND dialog) {
    BlockReader mailbox;
    if (!mailbox.Open(CurrentMailbox())) {
        Warn(dialog, "Could not open Mailbox");
        return true;
    }
    if (!HasRecord(ConcernedIndex())) return true;
    // Another program may have moved it since the mailbox was indexed.
    std::vector<MsgRecord> found;
    if (LocateMessages(CurrentMailbox(), {ConcernedIndex()}, found, [dialog] { Yield(dialog); }) == Located::Lost) {
        Warn(dialog, kMessageLost);
        return false;
    }
    const MsgRecord& rec = found.front();
    const std::vector<Field> fields = HeaderFields(mailbox, rec);
    SetDlgItemText(dialog, IDC_MAIL_TO, ReplyAddresses(fields).c_str());
    const Field* subject = FirstField(fields, "Subject");
    SetDlgItemText(dialog, IDC_MAIL_SUBJECT, subject == nullptr ? kNoSubject : ReplySubject(subject->value).c_str());
    if (const Field* cc = FirstField(fields, "Cc"); cc != nullptr)
        SetDlgItemText(dialog, IDC_MAIL_CC, AddressText(cc->value).c_str());
    ReplyIds(fields);
    ReplyAllFields(fields);
    if (CurrentUser.QuoteReplies) ReplyQuote = QuotedReply(MessageBytes(mailbox, rec));
    return true;
}

// The record of the message concerned as the mailbox holds it now; false
// when it is gone or cannot be read.
bool ConcernedRecord(MsgRecord& rec) {
    if (!HasRecord(ConcernedIndex())) return false;
    std::vector<MsgRecord> found;
    if (LocateMessages(CurrentMailbox(), {ConcernedIndex()}, found) == Located::Lost || found.empty()) return false;
    rec = found.front();
    return true;
}

// "Fwd: " and the forwarded message's subject, decoded.
void ForwardSetUp(HWND dialog) {
    BlockReader mailbox;
    MsgRecord rec;
    if (!ConcernedRecord(rec) || !mailbox.Open(CurrentMailbox())) return;
    const std::vector<Field> fields = HeaderFields(mailbox, rec);
    const Field* subject = FirstField(fields, "Subject");
    const std::string text = subject == nullptr ? std::string() : mime::DecodeHeaderText(Unfold(subject->value));
    SetDlgItemText(dialog, IDC_MAIL_SUBJECT, ("Fwd: " + text).c_str());
}

// Outside a reply the "Reply to all" row goes, and the buttons below it
// move up into its place.
void HideReplyToAll(HWND dialog) {
    const HWND box = GetDlgItem(dialog, IDC_MAIL_ALL);
    ShowWindow(box, SW_HIDE);
    RECT boxRect{}, buttonRect{};
    GetWindowRect(box, &boxRect);
    GetWindowRect(GetDlgItem(dialog, IDOK), &buttonRect);
    const int rise = buttonRect.top - boxRect.top;
    if (rise <= 0) return;
    for (const int id : {IDC_MAIL_EDIT, IDC_MAIL_INCLUDE, IDC_MAIL_ATTACH, IDOK, IDCANCEL}) {
        const HWND button = GetDlgItem(dialog, id);
        RECT r{};
        GetWindowRect(button, &r);
        POINT corner{r.left, r.top};
        ScreenToClient(dialog, &corner);
        MoveWindow(button, corner.x, corner.y - rise, r.right - r.left, r.bottom - r.top, TRUE);
    }
    RECT frame{};
    GetWindowRect(dialog, &frame);
    MoveWindow(dialog, frame.left, frame.top, frame.right - frame.left, frame.bottom - frame.top - rise, TRUE);
}

// The link MailTo hands to the next opening of the dialog.
std::optional<MailtoLink> PendingLink;

void LinkSetUp(HWND dialog) {
    if (!PendingLink) return;
    SetDlgItemText(dialog, IDC_MAIL_TO, PendingLink->to.c_str());
    SetDlgItemText(dialog, IDC_MAIL_CC, PendingLink->cc.c_str());
    SetDlgItemText(dialog, IDC_MAIL_BCC, PendingLink->bcc.c_str());
    SetDlgItemText(dialog, IDC_MAIL_SUBJECT, PendingLink->subject.c_str());
    ComposeBody = PendingLink->body;
    PendingLink.reset();
}

BOOL InitMail(HWND dialog) {
    ComposeEdited = 0;
    ComposeBody.clear();
    ComposeLength = 0;
    ComposeFile.clear();
    ComposeAttachments.clear();
    AttachWritten = 0;
    ForwardCopy.clear();
    AttachFileInfo.Point();
    ReplyInReplyTo.clear();
    ReplyReferences.clear();
    ReplyQuote.clear();
    for (int i = 0; i < 2; ++i) ReplyTo[i].clear(), ReplyCc[i].clear();
    if (ComposeMode != 'r') HideReplyToAll(dialog);
    switch (ComposeMode) {
    case 'f':
        SetWindowText(dialog, "Forward message");
        ForwardSetUp(dialog);
        EnableControl(dialog, IDC_MAIL_INCLUDE, false);
        EnableControl(dialog, IDOK, false);
        break;
    case 'm':
        EnableControl(dialog, IDC_MAIL_INCLUDE, false);
        EnableControl(dialog, IDC_MAIL_EDIT, false);
        SetWindowText(dialog, "Mail message");
        LinkSetUp(dialog);  // a filled To field enables Include and Edit
        break;
    case 'r':
        SetWindowText(dialog, "Reply to message");
        if (!ReplySetUp(dialog)) {
            EndDialog(dialog, 0);
            return TRUE;
        }
        break;
    default:
        break;
    }
    SetFocus(GetDlgItem(dialog, IDC_MAIL_TO));
    return TRUE;
}

// Only the To field drives the buttons.
void ToFieldRule(HWND dialog) {
    const bool text = FieldHasText(dialog, IDC_MAIL_TO);
    const bool forward = ComposeMode == 'f';
    if (forward) EnableControl(dialog, IDOK, text);
    if (ComposeEdited == 1) {
        if (text) return;
        if (!forward) EnableControl(dialog, IDC_MAIL_INCLUDE, false);
        EnableControl(dialog, IDOK, false);
        EnableControl(dialog, IDC_MAIL_EDIT, false);
        ComposeEdited = 0;
        ComposeFile.clear();  // a new Edit makes a new file
    }
    if (!forward) {
        EnableControl(dialog, IDC_MAIL_INCLUDE, text);
        EnableControl(dialog, IDOK, false);
    }
    EnableControl(dialog, IDC_MAIL_EDIT, text);
}

constexpr const char* kNoAttachLines = "Could not write the attached files into the message.";

// Puts an "Attach:" line for each file of the dialog's list from `from` on
// that the edit file's header does not name yet at the end of its header;
// the rest of the file stays as it is.  True when nothing was missing or it
// was written.
bool AddAttachLines(const std::string& path, std::size_t from = 0) {
    if (ComposeAttachments.empty()) return true;
    std::vector<std::string> lines;
    if (!ReadFileLines(path, lines)) return false;
    std::size_t end = 0;
    std::vector<std::string> named;
    for (; end < lines.size() && !StartsWithLineEnd(lines[end]); ++end) {
        const std::size_t colon = lines[end].find(':');
        if (colon != std::string::npos && mime::IsAttachFieldName(std::string_view(lines[end]).substr(0, colon)))
            named.push_back(mime::AttachPath(std::string_view(lines[end]).substr(colon + 1)));
    }
    std::string added;
    for (std::size_t i = from; i < ComposeAttachments.size(); ++i)
        if (std::find(named.begin(), named.end(), ComposeAttachments[i]) == named.end())
            added += "Attach: " + ComposeAttachments[i] + "\n";
    if (added.empty()) return true;
    if (end > 0 && lines[end - 1].back() != '\n') lines[end - 1] += '\n';
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i == end) text += added;
        text += lines[i];
    }
    if (end == lines.size()) text += added + "\n";
    OutFile out;
    return out.CreatePrivate(path) && out.Write(text) && out.Close();
}

// The names of the files attached, shown under the fields.
void ShowAttachments(HWND dialog) {
    std::string names;
    for (const std::string& file : ComposeAttachments) {
        const std::size_t slash = file.rfind('/');
        names += names.empty() ? "" : ", ";
        names += file == ForwardCopy ? "(the forwarded message)" : slash == std::string::npos ? file : file.substr(slash + 1);
    }
    SetDlgItemText(dialog, IDC_MAIL_FILES, names.c_str());
}

void AttachCommand(HWND dialog) {
    AttachFileInfo.OpenName = "Attach a File";
    AttachFileInfo.DefSpec = "*";
    if (OPENFILEDLG(dialog, AttachFileInfo.Point()) == 0 || AttachFileInfo.FileName.empty()) return;
    std::string file = AttachFileInfo.FileName;
    file = file.substr(0, file.find_first_of("\r\n"));  // a line end would end the header line
    if (std::find(ComposeAttachments.begin(), ComposeAttachments.end(), file) == ComposeAttachments.end())
        ComposeAttachments.push_back(file);
    ShowAttachments(dialog);
}

// The name of the forwarded message's own file: the temporary file
// `number`'s, ending in ".eml", which the shared MIME database knows as a
// message, so that it goes as one.
std::string ForwardCopyName(int number) {
    std::string name = TempName(number);
    if (name.size() > 4) name.replace(name.size() - 4, 4, ".eml");
    return name;
}

enum class ForwardCopyOutcome {
    kNotNeeded,  // no attachments, or the message is not to be had (the edit file's making tells)
    kWritten,
    kCannotWrite,
};

// A forwarded message that has attachments goes whole as well: written,
// without its separator and control lines, into a private file that is put
// among the files attached (its text is in the edit file, which cannot
// carry the rest).
ForwardCopyOutcome WriteForwardCopy() {
    BlockReader mailbox;
    MsgRecord rec;
    if (!ConcernedRecord(rec) || !mailbox.Open(CurrentMailbox())) return ForwardCopyOutcome::kNotNeeded;
    std::string message;
    std::string line;
    if (!mailbox.Seek(rec.MsgStart)) return ForwardCopyOutcome::kCannotWrite;
    while (mailbox.Tell() < rec.MsgEnd && ReadWholeLine(mailbox, line))
        if (!IsControlPiece(line, true)) message += line;
    const std::string_view text = mailfile::WithoutSeparatorLines(message);
    if (!mime::IsMime(text) || mime::ParseMessage(text).attachments.empty()) return ForwardCopyOutcome::kNotNeeded;
    std::string reserved;
    MakeTempName(reserved);  // the number is this file's
    const std::string name = ForwardCopyName(Sequence - 1);
    OutFile out;
    if (!out.CreatePrivate(name) || !out.Write(std::string(text)) || !out.Close())
        return ForwardCopyOutcome::kCannotWrite;
    std::erase(ComposeAttachments, ForwardCopy);
    ForwardCopy = name;
    ComposeAttachments.insert(ComposeAttachments.begin(), name);
    return ForwardCopyOutcome::kWritten;
}

std::string ForwardedNumber() { return std::to_string(ConcernedIndex() + 1); }

// Writes this dialog's edit file from the fields; false when it could not
// be made.
bool MakeEditFile(HWND dialog) {
    const std::string number = ForwardedNumber();
    // The forwarded message's own file first: the text then says truly
    // whether its attachments went with it.
    const ForwardCopyOutcome copy = ComposeMode == 'f' ? WriteForwardCopy() : ForwardCopyOutcome::kNotNeeded;
    ForwardAttached = copy == ForwardCopyOutcome::kWritten;
    const bool made = ComposeMode == 'f' ? CreateHeaderFile(dialog, EditFile, number.c_str(), 1, nullptr, 'f') != nullptr
                                         : CreateHeaderFile(dialog, EditFile, nullptr, 0, nullptr, ComposeMode) != nullptr;
    ComposeFile = EditFile;
    if (made && copy == ForwardCopyOutcome::kCannotWrite)
        Warn(dialog, "Could not attach the forwarded message; its text is in the message.");
    ShowAttachments(dialog);
    if (made && !AddAttachLines(ComposeFile)) Warn(dialog, kNoAttachLines);
    AttachWritten = ComposeAttachments.size();
    ComposeLength = GetFileLength(ComposeFile);
    for (int i = 0; i < 4; ++i) WrittenFields[i] = WholeFieldText(dialog, kHeaderFields[i]);
    return made;
}

void EditCommand(HWND dialog) {
    ComposeEdited = 1;
    if (CurrentUser.Editor.empty()) {
        MessageBox(dialog, "Internal Editor not implemented", "Sorry!", MB_ICONEXCLAMATION);
        return;
    }
    // The forwarded message is gone (the user has been told): nothing to edit.
    if (!MakeEditFile(dialog) && MessageGone) {
        ComposeEdited = 0;
        ComposeFile.clear();
        return;
    }
    if (StartEditor(ComposeFile) < 32) Warn(dialog, "Could not start the editor program.");
    EnableControl(dialog, IDOK, true);
    EnableControl(dialog, IDC_MAIL_EDIT, false);
    // Include... stays: quoting more after Edit needs no new start.
}

bool FieldsChanged(HWND dialog) {
    for (int i = 0; i < 4; ++i)
        if (WholeFieldText(dialog, kHeaderFields[i]) != WrittenFields[i]) return true;
    return false;
}

std::string HeaderLine(int index, const std::string& value) {
    return EditFileField(kHeaderKeys[index], value, kHeaderFields[index] != IDC_MAIL_SUBJECT);
}

// Puts the fields as they are now into the header of the edit file, in
// place of the lines written from them; the rest of the file, the user's
// text, stays as it is.
bool RewriteHeader(HWND dialog) {
    std::vector<std::string> lines;
    if (!ReadFileLines(ComposeFile, lines)) return false;
    std::string text;
    bool replaced[4] = {};
    std::size_t i = 0;
    for (; i < lines.size() && !StartsWithLineEnd(lines[i]); ++i) {
        int which = -1;
        for (int k = 0; k < 4; ++k)
            if (!replaced[k] && lines[i].compare(0, std::strlen(kHeaderKeys[k]), kHeaderKeys[k]) == 0) which = k;
        if (which < 0) {
            text += lines[i];
            continue;
        }
        replaced[which] = true;
        while (i + 1 < lines.size() && mailfile::IsContinuationLine(lines[i + 1])) ++i;
        text += HeaderLine(which, WholeFieldText(dialog, kHeaderFields[which]));
    }
    for (int k = 0; k < 4; ++k)
        if (!replaced[k]) text += HeaderLine(k, WholeFieldText(dialog, kHeaderFields[k]));
    for (; i < lines.size(); ++i) text += lines[i];
    OutFile out;
    if (!out.CreatePrivate(ComposeFile) || !out.Write(text) || !out.Close()) return false;
    for (int k = 0; k < 4; ++k) WrittenFields[k] = WholeFieldText(dialog, kHeaderFields[k]);
    return true;
}

// The fields changed after the file was written: the file is what is sent,
// so the user chooses whether the new fields go into it first.
// False when the user went back to the dialog.
bool SettleChangedFields(HWND dialog, FILEPOS& length) {
    if (!FieldsChanged(dialog)) return true;
    const int answer = MessageBox(dialog,
                                  "To, Carbon copy, Blind cc or Subject was changed after the message was written.\n"
                                  "Put the new fields into the message before sending?",
                                  "Send", MB_YESNOCANCEL | MB_ICONQUESTION);
    if (answer == IDCANCEL) return false;
    if (answer != IDYES) return true;
    if (!RewriteHeader(dialog)) {
        Warn(dialog, "Could not write the new fields into the message.");
        return false;
    }
    length = -1;  // the file was found changed before it was rewritten
    return true;
}

void SendCommand(HWND dialog) {
    // Enter can issue the command while Send is disabled: nothing is ready.
    if (!IsWindowEnabled(GetDlgItem(dialog, IDOK))) return;
    // Only the file made for this dialog is ever sent; a forward makes it now
    // when Edit did not (no editor, or Send straight away).
    if (ComposeMode == 'f' && ComposeFile.empty() && !MakeEditFile(dialog)) {
        ComposeFile.clear();
        return;
    }
    if (ComposeFile.empty()) return;
    FILEPOS length = ComposeLength;
    const bool modified = ComposeMode == 'f' || GetFileLength(ComposeFile) != ComposeLength;
    if (modified && !SettleChangedFields(dialog, length)) return;
    // Files attached after Edit go in now: the editor may have saved over
    // lines written earlier.
    if (modified && !AddAttachLines(ComposeFile, AttachWritten)) {
        Warn(dialog, kNoAttachLines);
        return;
    }
    if (modified && AttachWritten < ComposeAttachments.size()) length = -1;
    if (modified) AttachWritten = ComposeAttachments.size();  // found changed before the lines went in
    EditFile = ComposeFile;
    // A refused or failed sending leaves the dialog open with its fields.
    if (!SendMailMessage(length, ComposeMode)) return;
    ComposeResult = 1;
    EndDialog(dialog, 1);
}

void MailCommand(HWND dialog, int id) {
    switch (id) {
    case IDC_MAIL_TO:
        ToFieldRule(dialog);
        break;
    case IDC_MAIL_EDIT:
        EditCommand(dialog);
        break;
    case IDC_MAIL_ATTACH:
        AttachCommand(dialog);
        break;
    case IDC_MAIL_ALL:
        ReplyAllRule(dialog);
        break;
    case IDC_MAIL_INCLUDE:
        if (IncludeMsg(dialog, ComposeMode) != 0) {
            ComposeResult = 1;
            EndDialog(dialog, 1);
        }
        break;
    case IDOK:
        SendCommand(dialog);
        break;
    case IDCANCEL:
        ComposeResult = 0;
        EndDialog(dialog, 0);
        break;
    default:
        break;
    }
}

}  // namespace

bool AddComposeAttachments(HWND dialog, const std::string& file) {
    if (AddAttachLines(file)) return true;
    Warn(dialog, kNoAttachLines);
    return false;
}

int Mail(HWND owner, char mode) {
    ComposeMode = mode;
    ComposeResult = 0;
    OpenDlg(owner, MAILDLGPROC, IDD_COMPOSE);
    return ComposeResult != 0 ? 1 : 0;
}

int MailTo(HWND owner, const MailtoLink& link) {
    PendingLink = link;
    return Mail(owner, 'm');
}

BOOL MAILDLGPROC(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
    case WM_INITDIALOG:
        return InitMail(dialog);
    case WM_COMMAND:
        MailCommand(dialog, static_cast<int>(wParam));
        return TRUE;
    default:
        return FALSE;
    }
}
