// Temporary files and viewing a message through the pager.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "mailbox/fileio.h"
#include "mailbox/mbox.h"
#include "mailbox/piece.h"
#include "settings/inifile.h"
#include "shell/globals.h"

int Sequence = 1;

namespace {

constexpr int kViewPiece = 254;

std::string EnvValue(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// A directory of this user's alone: made 0700 when missing, refused when it
// is a link, not a directory, or someone else's.
bool MakePrivateDirectory(const std::string& path) {
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return false;
    if ((st.st_mode & 077) != 0 && ::chmod(path.c_str(), 0700) != 0) return false;
    return true;
}

std::string PrivateDirectory() {
    const std::string runtime = EnvValue("XDG_RUNTIME_DIR");
    struct stat st {};
    if (!runtime.empty() && ::stat(runtime.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        const std::string dir = runtime + "/corvane";
        return MakePrivateDirectory(dir) ? dir : std::string();
    }
    const std::string dir = "/tmp/corvane-" + std::to_string(::geteuid());
    return MakePrivateDirectory(dir) ? dir : std::string();
}

struct ViewRange {
    FILEPOS start;
    FILEPOS end;
};

ViewRange RangeOf(const MsgRecord& rec, bool header) {
    if (header) return {rec.MsgStart, rec.BodyPos};
    // Without a "From:" line the message's own text, from its separator on.
    return {rec.FromPos != 0 ? rec.FromPos : rec.MsgStart, rec.MsgEnd};
}

// Copies the range in pieces, leaving out the mailbox's control lines.
// The first piece is always taken, so a header without an end still shows
// its separator line.
bool CopyRange(PieceReader& mailbox, OutFile& copy, const ViewRange& range) {
    if (!mailbox.Seek(range.start)) return false;
    std::string piece;
    do {
        if (!mailbox.Read(piece, kViewPiece)) break;
        if (!IsControlPiece(piece, true) && !copy.Write(piece)) return false;
    } while (mailbox.Tell() < range.end && !mailbox.AtEnd());
    return true;
}

bool CopyExists(const std::string& name) {
    OFSTRUCT of;
    return !name.empty() && OpenFile(name.c_str(), &of, OF_EXIST) != HFILE_ERROR;
}

// Makes the view's copy; false (with the copy number untouched, or cleared
// when the copy could not be written whole) when there is none to show.
bool MakeCopy(HWND hwnd, MsgRecord& rec, int& copyNumber, std::string& name) {
    PieceReader mailbox;
    if (!mailbox.Open(CurrentUser.Mailbox)) return false;
    if (CurrentUser.Pager.empty()) return false;
    MakeTempName(name);
    OutFile copy;
    if (!copy.CreatePrivate(name)) {
        Warn(hwnd, "Could not create TMP file.");
        return false;
    }
    copyNumber = Sequence - 1;
    const bool copied = CopyRange(mailbox, copy, RangeOf(rec, ViewHeader == 1));
    if (!copy.Close() || !copied) {
        // A cut copy would be shown as though it were the message.
        std::remove(name.c_str());
        copyNumber = 0;
        Warn(hwnd, "Could not create TMP file.");
        return false;
    }
    return true;
}

}  // namespace

std::string TempDirectory() {
    const std::string temp = EnvValue("TEMP");
    return temp.empty() ? PrivateDirectory() : temp;
}

// An empty name, which no file can have, when there is no safe directory.
std::string TempName(int number) {
    const std::string dir = TempDirectory();
    if (dir.empty()) return {};
    char file[32];
    std::snprintf(file, sizeof file, "tmp%04d.tqx", number);
    return dir + "/" + file;
}

std::string& MakeTempName(std::string& buffer) {
    const int n = Sequence++;
    buffer = TempName(n);
    return buffer;
}

int ReadMessage(HWND hwnd, int index) {
    const HCURSOR before = SetCursor(LoadCursor(0, IDC_WAIT));
    if (index < 0 || index >= static_cast<int>(Messages.size())) {
        SetCursor(before);
        return 0;
    }
    MsgRecord& rec = Messages[static_cast<std::size_t>(index)];
    int& copyNumber = ViewHeader == 1 ? rec.HeaderCopy : rec.ReadCopy;
    std::string name;
    if (copyNumber != 0) name = TempName(copyNumber);
    if ((copyNumber == 0 || !CopyExists(name)) && !MakeCopy(hwnd, rec, copyNumber, name)) {
        SetCursor(before);
        return 0;
    }
    UINT started = 0;
    if (!CurrentUser.Pager.empty()) started = StartProgram(CommandWithFile(CurrentUser.Pager, name), SW_SHOW);
    SetCursor(before);
    return started >= 32 ? 1 : 0;
}

UINT StartProgram(const std::string& command, int show) {
    SetCursor(LoadCursor(0, IDC_WAIT));
    const UINT started = WinExec(command.c_str(), show);
    SetCursor(LoadCursor(0, IDC_ARROW));
    return started;
}

std::string CommandWithFile(const std::string& program, const std::string& file) {
    if (file.find_first_of(" \t\"\\") == std::string::npos) return program + " " + file;
    std::string quoted = "\"";
    for (const char c : file) {
        if (c == '"' || c == '\\') quoted += '\\';
        quoted += c;
    }
    return program + " " + quoted + "\"";
}
