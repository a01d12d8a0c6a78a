// The compose dialog: new message, reply and forward.
#include "outgoing/mail.h"

#include <cctype>
#include <string>

#include "mailbox/mailbox.h"
#include "outgoing/outgoing.h"
#include "resources/resources.h"
#include "settings/inifile.h"
#include "shell/globals.h"

namespace {

char ComposeMode = 'm';
int ComposeEdited = 0;
FILEPOS ComposeLength = 0;
int ComposeResult = 0;

constexpr const char* kWhiteSpace = " \t\n\v\f\r";
constexpr const char* kNoSubject = "RE: --- NO SUBJECT --";

// The message concerned by a reply or forward: the panel's first selected line.
int ConcernedIndex() { return nSel[0]; }

bool HasRecord(int index) { return index >= 0 && index < MsgCount && index < static_cast<int>(Messages.size()); }

// A whole line from the present position, however long: an address that
// stands past the first piece must not be cut.
bool ReadLine(BlockReader& mailbox, std::string& line) {
    line.clear();
    std::string piece;
    while (mailbox.Read(piece, kComposePiece)) {
        line += piece;
        if (piece.back() == '\n') break;
    }
    return !line.empty();
}

// The line at `pos` with its continuation lines, for a header field whose
// address was folded onto the next line.
std::string HeaderField(BlockReader& mailbox, FILEPOS pos) {
    std::string field;
    std::string line;
    if (!mailbox.Seek(pos) || !ReadLine(mailbox, field)) return field;
    if (field.find('@') != std::string::npos) return field;
    for (;;) {
        const FILEPOS next = mailbox.Tell();
        if (!ReadLine(mailbox, line) || (line[0] != ' ' && line[0] != '\t') || StartsWithLineEnd(line)) {
            mailbox.Seek(next);
            return field;
        }
        field += line;
    }
}

std::string CutAtLineEnd(std::string text) {
    const std::size_t end = text.find_first_of("\r\n");
    if (end != std::string::npos) text.erase(end);
    return text;
}

// The rest of a header line after its keyword, at most one piece.
std::string RestAfterKeyword(BlockReader& mailbox, FILEPOS pos) {
    std::string line;
    if (!mailbox.Seek(pos) || !ReadLine(mailbox, line)) return {};
    std::size_t start = line.find_first_not_of(kWhiteSpace);
    start = start == std::string::npos ? line.size() : line.find_first_of(kWhiteSpace, start);
    if (start == std::string::npos) return {};
    std::string rest = line.substr(start);
    // At most 127 characters, a CR LF pair being one.
    std::size_t chars = 0;
    for (std::size_t i = 0; i < rest.size(); ++i) {
        if (rest[i] == '\r' && i + 1 < rest.size() && rest[i + 1] == '\n') ++i;
        if (++chars == static_cast<std::size_t>(kComposePiece)) {
            rest.erase(i + 1);
            break;
        }
    }
    return rest;
}

// "RE: " in front, unless the subject already holds a "Re:" at its first R.
std::string ReplySubject(const std::string& rest) {
    const std::size_t r = rest.find('R');
    if (r != std::string::npos && rest.size() >= r + 3 && std::toupper(static_cast<unsigned char>(rest[r + 1])) == 'E' &&
        rest[r + 2] == ':')
        return CutAtLineEnd(rest.substr(r));
    return CutAtLineEnd("RE: " + rest);
}

void ReplySetUp(HWND dialog) {
    BlockReader mailbox;
    if (!mailbox.Open(CurrentUser.Mailbox)) {
        Warn(dialog, "Could not open Mailbox");
        return;
    }
    if (!HasRecord(ConcernedIndex())) return;
    const MsgRecord& rec = Messages[static_cast<std::size_t>(ConcernedIndex())];
    // Without a reply line there is no address to take: To stays empty.
    if (rec.ReplyPos != 0) {
        std::string address;
        getaddress(address, HeaderField(mailbox, rec.ReplyPos));
        SetDlgItemText(dialog, IDC_MAIL_TO, address.c_str());
    }
    const std::string subject = rec.SubjectPos == 0 ? kNoSubject : ReplySubject(RestAfterKeyword(mailbox, rec.SubjectPos));
    SetDlgItemText(dialog, IDC_MAIL_SUBJECT, subject.c_str());
    if (rec.CcPos != 0) SetDlgItemText(dialog, IDC_MAIL_CC, CollectAddresses(mailbox, rec.CcPos).c_str());
}

BOOL InitMail(HWND dialog) {
    ComposeEdited = 0;
    ComposeLength = 0;
    switch (ComposeMode) {
    case 'f':
        SetWindowText(dialog, "Forward message");
        EnableControl(dialog, IDC_MAIL_INCLUDE, false);
        EnableControl(dialog, IDOK, false);
        break;
    case 'm':
        EnableControl(dialog, IDC_MAIL_INCLUDE, false);
        EnableControl(dialog, IDC_MAIL_EDIT, false);
        SetWindowText(dialog, "Mail message");
        break;
    case 'r':
        SetWindowText(dialog, "Reply to message");
        ReplySetUp(dialog);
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
    }
    if (!forward) {
        EnableControl(dialog, IDC_MAIL_INCLUDE, text);
        EnableControl(dialog, IDOK, false);
    }
    EnableControl(dialog, IDC_MAIL_EDIT, text);
}

std::string ForwardedNumber() { return std::to_string(ConcernedIndex() + 1); }

void EditCommand(HWND dialog) {
    ComposeEdited = 1;
    if (CurrentUser.Editor.empty()) {
        MessageBox(dialog, "Internal Editor not implemented", "Sorry!", MB_ICONEXCLAMATION);
        return;
    }
    if (ComposeMode == 'f') {
        const std::string number = ForwardedNumber();
        CreateHeaderFile(dialog, EditFile, number.c_str(), 1, nullptr, 'f');
    } else {
        CreateHeaderFile(dialog, EditFile, nullptr, 0, nullptr, ComposeMode);
    }
    ComposeLength = GetFileLength(EditFile);
    StartEditor(EditFile);
    EnableControl(dialog, IDOK, true);
    EnableControl(dialog, IDC_MAIL_EDIT, false);
    EnableControl(dialog, IDC_MAIL_INCLUDE, false);
}

void SendCommand(HWND dialog) {
    // Enter can issue the command while Send is disabled: nothing is ready.
    if (!IsWindowEnabled(GetDlgItem(dialog, IDOK))) return;
    if (ComposeMode == 'f' && ComposeEdited == 0) {
        const std::string number = ForwardedNumber();
        CreateHeaderFile(dialog, EditFile, number.c_str(), 1, nullptr, 'f');
    }
    SendMailMessage(ComposeLength, ComposeMode);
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

// The addresses of a line's words, commas counting as blanks; words
// without an at sign add nothing.
void AppendAddresses(std::string& result, std::string text) {
    for (char& c : text)
        if (c == ',') c = ' ';
    std::size_t pos = text.find_first_not_of(kWhiteSpace);
    std::string address;
    while (pos != std::string::npos) {
        std::size_t end = text.find_first_of(kWhiteSpace, pos);
        if (end == std::string::npos) end = text.size();
        getaddress(address, text.substr(pos, end - pos));
        if (!address.empty()) result += address + " ";
        pos = text.find_first_not_of(kWhiteSpace, end);
    }
}

}  // namespace

int Mail(HWND owner, char mode) {
    ComposeMode = mode;
    ComposeResult = 0;
    OpenDlg(owner, MAILDLGPROC, IDD_COMPOSE);
    return ComposeResult != 0 ? 1 : 0;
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

// Lines are read whole: a piece boundary would cut an address of a long
// line in two.  Commas are separators on every line: kept, "<a@x>," would
// give the address "a@x>,".
std::string CollectAddresses(BlockReader& mailbox, FILEPOS position) {
    std::string result;
    std::string line;
    if (!mailbox.Seek(position) || !ReadLine(mailbox, line)) return result;
    std::size_t start = line.find_first_not_of(kWhiteSpace);
    if (start != std::string::npos) start = line.find_first_of(kWhiteSpace, start);
    AppendAddresses(result, start == std::string::npos ? std::string() : line.substr(start));
    while (ReadLine(mailbox, line) && !StartsWithLineEnd(line) && line.find(':') == std::string::npos)
        AppendAddresses(result, line);
    return result;
}
