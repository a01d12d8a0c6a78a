// The message file routines: temporary files and viewing, saving and
// writing, the commit, the edit file and sending.
#pragma once

#include <string>

#include "platform/platform.h"

class OutFile;
class PieceReader;

constexpr const char* kVersionText = "Corvane V1.01";

// --- temporary files and viewing (fileio.cpp)
extern int Sequence;  // the number the next temporary file gets; starts at 1
// The directory of the temporary files: $TEMP when set, else the user's
// private directory (made 0700 when missing).
std::string TempDirectory();
std::string TempName(int number);     // the name of temporary file `number`
std::string& MakeTempName(std::string& buffer);  // the next name; Sequence + 1
int ReadMessage(HWND, int index);
// "PROGRAM FILE" for WinExec: the program's words as the user wrote them,
// the file name one argument whatever it holds (quoted, with \" and \\).
std::string CommandWithFile(const std::string& program, const std::string& file);
// WinExec under the wait cursor, the arrow back after; WinExec's result.
UINT StartProgram(const std::string& command, int show);

// --- saving and writing (save.cpp)
int SaveMessages(HWND, int mode);  // 1 Write (append to a mailbox), 0 Save (text)

// --- the commit (commit.cpp)
int DeleteMessages(HWND);
// Removes the mailbox file when it is empty, holding the delivery locks, so
// that mail delivered just then is not removed with it; a symbolic link
// (and the file it leads to) stays.  1 when the file was removed.
int RemoveEmptyMailbox(HWND, const std::string& path);

// --- the edit file (outgoing/editfile.cpp)
// Returns &nameBuffer when the edit file was created, nullptr otherwise.
std::string* CreateHeaderFile(HWND dialog, std::string& nameBuffer, const char* includeText, int messagesFlag,
                              const char* quotePrefix, char mode);
int IncMsg(HWND, const std::string& list, const char* quotePrefix, PieceReader& mailbox, OutFile& editFile,
           char mode);
void PutHead(const std::string& key, const std::string& value, OutFile& stream);
const char* ArpaDate();

// --- sending (outgoing/send.cpp)
extern std::string EditFile;
// True when the mailer was started on the mailer copy; false when the
// sending was refused or failed (the user has been told).
bool SendMailMessage(FILEPOS lengthBeforeEditing, char mode);
int WriteToLines(std::string& value, OutFile& stream, const std::string& keyword);
