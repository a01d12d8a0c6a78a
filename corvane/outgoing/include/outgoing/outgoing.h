// What the outgoing-mail modules share: the control ids of the compose and
// include dialogs, the edit file, sending, and the command lines they start.
#pragma once

#include <string>

#include "platform/platform.h"

class BlockReader;
class OutFile;

constexpr const char* kVersionText = "Corvane V1.01";

// Dialogs 10 and 13 (resources/outgoing.cpp).
void RegisterOutgoingResources(HINSTANCE);

// Compose dialog (template 10).
constexpr int IDC_MAIL_TO = 107;
constexpr int IDC_MAIL_CC = 112;
constexpr int IDC_MAIL_BCC = 113;
constexpr int IDC_MAIL_SUBJECT = 108;
constexpr int IDC_MAIL_EDIT = 104;
constexpr int IDC_MAIL_INCLUDE = 105;
constexpr int IDC_MAIL_ATTACH = 114;
constexpr int IDC_MAIL_FILES = 115;  // the names of the files attached
constexpr int IDC_MAIL_ALL = 116;    // "Reply to all", shown in a reply

// Include dialog (template 13).
constexpr int IDC_INC_FILELABEL = 101;
constexpr int IDC_INC_FILE = 107;
constexpr int IDC_INC_OR = 109;
constexpr int IDC_INC_MSGLABEL = 102;
constexpr int IDC_INC_MSG = 108;
constexpr int IDC_INC_EDIT = 104;

// Message text is read in pieces of this many characters while composing
// and sending.
constexpr int kComposePiece = 127;

// Starts the editor on the edit file, with the wait cursor meanwhile;
// WinExec's result (32 or more when it started).
UINT StartEditor(const std::string& file);

// Writes an "Attach:" line for each file chosen with the compose dialog's
// Attach... into the header of an edit file made for it (the include
// dialog's too); told to the user and false when it cannot be written.
bool AddComposeAttachments(HWND dialog, const std::string& file);

// A dialog field's whole text, however long.
std::string WholeFieldText(HWND dialog, int id);

// The replied message's ids, set by the compose dialog's reply set-up and
// written into a reply's edit file ("In-Reply-To:", "References:"); empty
// for other compositions.
extern std::string ReplyInReplyTo;
// The text a mailto: link brought for the body of a new message; written
// below the header of its edit file.
extern std::string ComposeBody;
extern std::string ReplyReferences;
// The replied message's text for the reply's edit file: an attribution
// line ("On DATE, NAME wrote:") and the decoded text with "> " before each
// line; empty when the user does not quote replies.
extern std::string ReplyQuote;

// The address lines of the mailer copy for one field: "KEY first", then
// "    next" for each further address of the list, one address a line.
std::string AddressLines(const std::string& keyword, const std::string& value);

// One header line (or folded lines) of the edit file for a field's text;
// empty for an empty text.  `addresses`: an address list, folded at its
// commas when it is long.
std::string EditFileField(const std::string& key, const std::string& value, bool addresses);

// --- the edit file (editfile.cpp)
// Returns &nameBuffer when the edit file was created, nullptr otherwise;
// MessageGone then tells whether a message to include was no longer in the
// mailbox (no file is made then, and nothing is to be edited or sent).
std::string* CreateHeaderFile(HWND dialog, std::string& nameBuffer, const char* includeText, int messagesFlag,
                              const char* quotePrefix, char mode);
// 1 when every item of the list was included, 0 when it stopped at an
// incorrect one, kIncludeLost when a message of the list is no longer in
// the mailbox (nothing was included).
constexpr int kIncludeLost = -1;
extern bool MessageGone;
// Set by the compose dialog before a forward's edit file is made: the
// forwarded message goes whole as an attached file, so its text says that
// its attachments are in there rather than left out.
extern bool ForwardAttached;
int IncMsg(HWND, const std::string& list, const char* quotePrefix, BlockReader& mailbox, OutFile& editFile,
           char mode);
void PutHead(const std::string& key, const std::string& value, OutFile& stream);
const char* ArpaDate();

// --- sending (send.cpp)
// The current user's address, for From and the envelope: the one set in
// User Options, else the user name at the machine and domain.
std::string UserAddress();
extern std::string EditFile;
// True when the mailer was started on the mailer copy; false when the
// sending was refused or failed (the user has been told).
bool SendMailMessage(FILEPOS lengthBeforeEditing, char mode);
