// The file-open dialog on the headless backend, over a small directory
// tree: the two lists, patterns, "[..]", double clicks, an empty name, a
// pattern whose directory is missing; and the directory lists themselves.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "filsel.h"
#include "platform/headless.h"

namespace fs = std::filesystem;

namespace {

// Drives the dialog by script: Run opens it with OPENFILEDLG, and the headless layer's idle hook
// calls one step whenever the dialog waits, so a step sees what the step before it caused. The
// helpers at the top read controls back as strings for the comparisons. State passes through
// block_, which the dialog both reads and writes, and through the process's working directory,
// which SetUp moves into a fresh tree and TearDown puts back. The second fixture leaves out Run
// and calls the directory list functions straight on a dialog whose procedure does nothing.
std::vector<std::string> Lines(HWND hDlg, int id) {
    std::vector<std::string> lines;
    const LRESULT count = SendDlgItemMessage(hDlg, id, LB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
        // This string serves for its length alone; the buffer below gets one byte more, for the
        // terminator that LB_GETTEXTLEN leaves out.
        std::string line(static_cast<std::size_t>(SendDlgItemMessage(hDlg, id, LB_GETTEXTLEN, i, 0)), '\0');
        std::vector<char> text(line.size() + 1);
        SendDlgItemMessage(hDlg, id, LB_GETTEXT, i, reinterpret_cast<LPARAM>(text.data()));
        lines.emplace_back(text.data());
    }
    return lines;
}

// Reads a control's text by its id. The buffer takes 511 characters and the terminator; a longer
// text would come back cut, so keep the paths compared through it shorter.
std::string Text(HWND hDlg, int id) {
    char text[512] = {};
    GetDlgItemText(hDlg, id, text, sizeof text);
    return text;
}

// Works on a window handle rather than an id, so it serves for the dialog's title and for a
// button's label alike.
std::string Caption(HWND hWnd) {
    char text[512] = {};
    GetWindowText(hWnd, text, sizeof text);
    return text;
}

// Compares whole lines with case. The -1 must not reach a list as a line number, so callers that
// go on to select check for it first.
int IndexOf(const std::vector<std::string>& lines, const std::string& line) {
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (lines[i] == line) return static_cast<int>(i);
    return -1;
}

using Lst = std::vector<std::string>;

// A tree of its own for each test, the current directory at its root:
//   inbox  notes.txt  Report.TXT  data.exe  prog.exe  [x]
//   Mail/  sub/a.exe  sub/b.txt  sub/deeper/
class FilselDialog : public ::testing::Test {
protected:
    void SetUp() override {
        headless::Install();
        // Must be read before the working directory moves into the tree; TearDown returns to it.
        saved_ = fs::current_path();
        char templ[] = "/tmp/filsel-Tree-XXXXXX";
        ASSERT_NE(mkdtemp(templ), nullptr);
        // Resolves symbolic links, for instance a linked /tmp. The working directory is reported
        // in resolved form, and the tests compare it with root_ as text.
        root_ = fs::canonical(templ).string();
        for (const char* f : {"inbox", "notes.txt", "Report.TXT", "data.exe", "prog.exe", "[x]", "sub/a.exe",
                              "sub/b.txt"}) {
            // Makes "sub" on the way, when the first file below it comes up; for the files at the
            // root the directory is already there.
            fs::create_directories(fs::path(root_ + "/" + f).parent_path());
            std::ofstream(root_ + "/" + f) << "x\n";
        }
        fs::create_directories(root_ + "/Mail");
        fs::create_directories(root_ + "/sub/deeper");
        fs::current_path(root_);
        // Marks that show whether the dialog wrote a result: a cancelled run has to leave both
        // words in place.
        block_.FileName = "untouched";
        block_.PathName = "untouched";
    }
    // Leaves the tree before removing it. The error code keeps a failed removal from throwing out
    // of the teardown.
    void TearDown() override {
        headless::SetIdleHook(nullptr);
        fs::current_path(saved_);
        std::error_code ec;
        fs::remove_all(root_, ec);
    }

    // Runs the dialog; each time it waits, the next step acts on it.
    int Run(const std::string& title, std::vector<std::function<void(HWND)>> steps) {
        // OpenName goes in as the dialog's title and comes back as the accepted name, so it has to
        // be set again for each run.
        block_.OpenName = title;
        std::size_t next = 0;
        // The hook holds references to next and steps, so it is taken out again before Run
        // returns. next moves on before the step's body runs; should the step make the program
        // wait again, the following step is called and not the same one. After the last step the
        // hook does nothing, so the steps themselves must end the dialog.
        headless::SetIdleHook([&] {
            if (next < steps.size()) steps[next++](headless::ActiveWindow());
        });
        const int result = OPENFILEDLG(0, block_.Point());
        headless::SetIdleHook(nullptr);
        EXPECT_EQ(next, steps.size()) << "the dialog ended before its steps did";
        return result;
    }

    static void TypeName(HWND hDlg, const std::string& text) { headless::Type(GetDlgItem(hDlg, IDC_FILENAME), text); }
    static void PressOk(HWND hDlg) { headless::Press(GetDlgItem(hDlg, IDOK)); }
    static void Cancel(HWND hDlg) { headless::Press(GetDlgItem(hDlg, IDCANCEL)); }
    // Makes a step that types text and presses OK. The text is captured by value, since the step
    // runs later, when the caller's string may be gone.
    static std::function<void(HWND)> Typed(const std::string& text) {
        return [text](HWND hDlg) {
            TypeName(hDlg, text);
            PressOk(hDlg);
        };
    }
    // Finds the line by its text, so tests don't depend on its position. A missing line fails the
    // test and returns from Pick alone; the step that called it carries on.
    static void Pick(HWND hDlg, int list, const std::string& line, bool twice) {
        const int i = IndexOf(Lines(hDlg, list), line);
        ASSERT_GE(i, 0) << line;
        if (twice)
            headless::DoubleClick(GetDlgItem(hDlg, list), i);
        else
            headless::SelectLines(GetDlgItem(hDlg, list), {i});
    }

    std::string saved_;
    std::string root_;
    // One block lives through the whole test. The dialog changes its pattern, extension and
    // directory, so a second Run starts from what the first one left.
    FileInfoBlock block_;
};

TEST_F(FilselDialog, OpensOnThePatternAndCancelLeavesTheResultsAlone) {
    block_.DefSpec = "*.exe";
    const int result = Run("Select a Pager", {[&](HWND hDlg) {
                               EXPECT_EQ(Caption(hDlg), "Select a Pager");
                               EXPECT_EQ(Lines(hDlg, IDC_FILES), (Lst{"data.exe", "prog.exe"}));
                               // The pattern narrows the files and not the directories. Lines
                               // keeps the list's own order, so the parent entry coming first is
                               // checked too.
                               EXPECT_EQ(Lines(hDlg, IDC_DIRS), (Lst{"[..]", "[Mail]", "[sub]"}));
                               EXPECT_EQ(Text(hDlg, IDC_FILENAME), "*.exe");
                               EXPECT_EQ(Text(hDlg, IDC_PATH), root_);
                               EXPECT_EQ(GetFocus(), GetDlgItem(hDlg, IDC_FILENAME));
                               Cancel(hDlg);
                           }});
    EXPECT_EQ(result, 0);
    EXPECT_EQ(block_.FileName, "untouched");
    EXPECT_EQ(block_.PathName, "untouched");
}

// Annuler, Escape and the frame's close give 0, as does a dialog call that
// failed (-1); Enter presses OK.
TEST_F(FilselDialog, WaysToEndTheDialog) {
    const struct {
        const char* how;
        std::function<void(HWND)> act;
        int result;
    } cases[] = {
        {"Annuler", Cancel, 0},
        {"Escape", [](HWND hDlg) { headless::Key(hDlg, headless::KEY_ESCAPE); }, 0},
        {"close", [](HWND hDlg) { headless::SysCommand(hDlg, SC_CLOSE); }, 0},
        {"failed", [](HWND hDlg) { EndDialog(hDlg, -1); }, 0},
        {"Enter",
         [](HWND hDlg) {
             // Enter needs a name to succeed, because OK with an empty one is refused and the
             // dialog would stay open.
             TypeName(hDlg, "inbox");
             headless::Key(hDlg, headless::KEY_ENTER);
         },
         1},
    };
    for (const auto& c : cases) {
        // Put back for each case, so that a name accepted in one case can't pass for the result of
        // another.
        block_.FileName = "untouched";
        EXPECT_EQ(Run("T", {c.act}), c.result) << c.how;
        EXPECT_EQ(block_.FileName, c.result ? root_ + "/inbox" : "untouched") << c.how;
        // A depth of 0 shows that no dialog is left running behind the returned result.
        EXPECT_EQ(headless::DialogDepth(), 0) << c.how;
    }
}

TEST_F(FilselDialog, TemplateHoldsEveryControl) {
    Run("Title", {[&](HWND hDlg) {
            const struct {
                int id;
                // Null where the text isn't fixed: for the path, the name field and the two lists
                // it is enough that the control exists.
                const char* text;
            } controls[] = {{IDOK, "OK"}, {IDCANCEL, "Annuler"}, {IDC_PATH, nullptr},
                            {IDC_FILENAME, nullptr}, {IDC_FILES, nullptr}, {IDC_DIRS, nullptr}};
            for (const auto& c : controls) {
                ASSERT_NE(GetDlgItem(hDlg, c.id), 0u) << c.id;
                if (c.text != nullptr) EXPECT_EQ(Caption(GetDlgItem(hDlg, c.id)), c.text);
            }
            // These labels are found by their text, as the table above has no ids for them.
            for (const char* label : {"Filename:", "Directory:", "Files:", "Directories:"})
                EXPECT_NE(headless::FindControl(hDlg, label), 0u) << label;
            Cancel(hDlg);
        }});
}

// A typed name: the current directory's path, not lower-cased, in front.
TEST_F(FilselDialog, TypedNamesAreTakenWithTheDirectory) {
    const std::string longName(200, 'n');
    // The default extension is added to a name without a dot: "notes" becomes "notes.txt", while
    // "inbox." has its dot and stays. A relative name gets root_ in front, and an absolute one
    // stands alone but still takes the extension.
    const struct {
        std::string typed;
        const char* ext;
        std::string file;
        std::string openName;
    } cases[] = {
        {"inbox", "", root_ + "/inbox", "inbox"},
        {"INBOX", "", root_ + "/INBOX", "INBOX"},
        {"notes", ".txt", root_ + "/notes.txt", "notes.txt"},
        {"inbox.", ".txt", root_ + "/inbox.", "inbox."},
        {"sub/new", "", root_ + "/sub/new", "sub/new"},
        {"/var/tmp/elsewhere", ".mbx", "/var/tmp/elsewhere.mbx", "/var/tmp/elsewhere.mbx"},
        {longName, "", root_ + "/" + longName, longName},  // whole: a cut name is another file
    };
    for (const auto& c : cases) {
        block_.DefExt = c.ext;
        EXPECT_EQ(Run("Save Message to File", {Typed(c.typed)}), 1) << c.typed;
        EXPECT_EQ(block_.FileName, c.file);
        // OpenName is the name as typed plus the extension, without the directory put in front.
        EXPECT_EQ(block_.OpenName, c.openName);
        // PathName is the dialog's directory with a closing slash, even where the typed name
        // points elsewhere, as /var/tmp/elsewhere does.
        EXPECT_EQ(block_.PathName, root_ + "/");
    }
}

TEST_F(FilselDialog, APatternKeepsTheDialogAndSetsTheExtension) {
    block_.DefSpec = "*.exe";
    // Each pattern typed here keeps the dialog open, and the next step checks the lists it gave
    // before typing another. The last step types a plain name, which ends the run.
    const int result = Run("T", {Typed("*.txt"),
                                 [&](HWND hDlg) {
                                     EXPECT_EQ(Lines(hDlg, IDC_FILES), (Lst{"notes.txt"}));  // not Report.TXT
                                     EXPECT_EQ(Text(hDlg, IDC_FILENAME), "*.txt");
                                     EXPECT_EQ(block_.DefSpec, "*.txt");
                                     EXPECT_EQ(block_.DefExt, ".txt");
                                     TypeName(hDlg, "*.");
                                     PressOk(hDlg);
                                 },
                                 [&](HWND hDlg) {
                                     EXPECT_EQ(Lines(hDlg, IDC_FILES), (Lst{"[x]", "inbox"}));
                                     EXPECT_EQ(block_.DefExt, "");  // "*.": names without one
                                     TypeName(hDlg, "*.*");
                                     PressOk(hDlg);
                                 },
                                 [&](HWND hDlg) {
                                     // Six are the files at the root of the tree; the two below
                                     // sub don't count.
                                     EXPECT_EQ(Lines(hDlg, IDC_FILES).size(), 6u);  // names without a dot too
                                     TypeName(hDlg, "?rog.e*");
                                     PressOk(hDlg);
                                 },
                                 [&](HWND hDlg) {
                                     EXPECT_EQ(Lines(hDlg, IDC_FILES), (Lst{"prog.exe"}));
                                     // The extension "e*" holds a wildcard and can't be put behind
                                     // a name, so no default is kept.
                                     EXPECT_EQ(block_.DefExt, "");
                                     TypeName(hDlg, "*.txt");
                                     PressOk(hDlg);
                                 },
                                 Typed("notes2")});
    EXPECT_EQ(result, 1);
    // "notes2" takes its ending from the last pattern, "*.txt", and not from the "*.exe" the run
    // began with.
    EXPECT_EQ(block_.FileName, root_ + "/notes2.txt");
}

TEST_F(FilselDialog, ParentEntryAndDoubleClickEnterTheParent) {
    block_.DefSpec = "*.exe";
    const std::string parent = fs::path(root_).parent_path().string();
    Run("T", {[&](HWND hDlg) { Pick(hDlg, IDC_DIRS, "[..]", false); },
              [&](HWND hDlg) {
                  EXPECT_EQ(Text(hDlg, IDC_FILENAME), "../*.exe");
                  Pick(hDlg, IDC_DIRS, "[..]", true);
              },
              [&](HWND hDlg) {
                  EXPECT_EQ(Text(hDlg, IDC_PATH), parent);
                  // Empty while the dialog runs, because the working directory itself has moved to
                  // the parent. The path is written back when the dialog ends, as checked below.
                  EXPECT_EQ(block_.DefPath, "");
                  EXPECT_EQ(block_.DefExt, ".exe");
                  EXPECT_EQ(Text(hDlg, IDC_FILENAME), "*.exe");
                  Cancel(hDlg);
              }});
    // The program's working directory comes back; the block keeps where the
    // dialog was, so the next use starts there.
    EXPECT_EQ(fs::current_path().string(), root_);
    // The root already ends in a slash and must not get a second one; another parent does, so
    // "/tmp" is kept as "/tmp/".
    EXPECT_EQ(block_.DefPath, parent == "/" ? "/" : parent + "/");
}

// Entering a subdirectory twice over does not look for it below itself.
TEST_F(FilselDialog, SubdirectoryEnteredThenItsOwnSubdirectory) {
    block_.DefSpec = "*.exe";
    const int result = Run("T", {[&](HWND hDlg) { Pick(hDlg, IDC_DIRS, "[sub]", true); },
                                 [&](HWND hDlg) {
                                     EXPECT_EQ(Text(hDlg, IDC_PATH), root_ + "/sub");
                                     EXPECT_EQ(Lines(hDlg, IDC_FILES), (Lst{"a.exe"}));
                                     EXPECT_EQ(Lines(hDlg, IDC_DIRS), (Lst{"[..]", "[deeper]"}));
                                     // With "sub/" still in DefPath, the pattern typed next would
                                     // be looked for in sub/sub. Empty, it applies to the
                                     // directory just entered.
                                     EXPECT_EQ(block_.DefPath, "");
                                     TypeName(hDlg, "*.txt");
                                     PressOk(hDlg);
                                 },
                                 [&](HWND hDlg) {
                                     EXPECT_EQ(Text(hDlg, IDC_PATH), root_ + "/sub");
                                     EXPECT_EQ(Lines(hDlg, IDC_FILES), (Lst{"b.txt"}));
                                     Pick(hDlg, IDC_DIRS, "[deeper]", true);
                                 },
                                 [&](HWND hDlg) {
                                     EXPECT_EQ(Text(hDlg, IDC_PATH), root_ + "/sub/deeper");
                                     TypeName(hDlg, "found");
                                     PressOk(hDlg);
                                 }});
    EXPECT_EQ(result, 1);
    // Directory and extension come from different steps: the double click on "[deeper]" gives the
    // path, and the earlier "*.txt" gives the ending of "found".
    EXPECT_EQ(block_.FileName, root_ + "/sub/deeper/found.txt");
    EXPECT_EQ(block_.PathName, root_ + "/sub/deeper/");
}

// A file picked from the list is taken as it is: no default extension.
TEST_F(FilselDialog, DoubleClickOnAFileAcceptsIt) {
    block_.DefSpec = "*";
    block_.DefExt = ".txt";
    // The single click puts "inbox" in the name field and leaves the dialog open. The double click
    // then replaces it, so "[x]" is returned.
    const int result = Run("T", {[&](HWND hDlg) { Pick(hDlg, IDC_FILES, "inbox", false); },
                                 [&](HWND hDlg) {
                                     EXPECT_EQ(Text(hDlg, IDC_FILENAME), "inbox");
                                     Pick(hDlg, IDC_FILES, "[x]", true);
                                 }});
    EXPECT_EQ(result, 1);
    EXPECT_EQ(block_.FileName, root_ + "/[x]");  // a file named like a directory entry
}

TEST_F(FilselDialog, EmptyNameIsRefusedWithAStopBox) {
    // Counted beforehand, since the record may already hold boxes; the test looks for exactly one
    // more.
    const std::size_t boxes = headless::Boxes().size();
    Run("T", {[&](HWND hDlg) {
                  // Set before OK is pressed, because the box comes up during the press and needs
                  // its answer by then.
                  headless::AnswerNextBox(IDOK);
                  TypeName(hDlg, "");
                  PressOk(hDlg);
              },
              [&](HWND hDlg) {
                  ASSERT_EQ(headless::Boxes().size(), boxes + 1);
                  const headless::BoxRecord& box = headless::Boxes().back();
                  EXPECT_EQ(box.text, "No filename specified.");
                  EXPECT_EQ(box.caption, "Error");
                  EXPECT_EQ(box.flags & MB_ICONMASK, MB_ICONSTOP);
                  EXPECT_EQ(box.owner, hDlg);
                  // One level is left: the box is gone and the dialog still runs, ready for
                  // another name.
                  EXPECT_EQ(headless::DialogDepth(), 1);
                  Cancel(hDlg);
              }});
}

// The missing directory stays in DefPath; the lists show the current one.
TEST_F(FilselDialog, PatternWithAMissingDirectory) {
    block_.DefSpec = "*.exe";
    // The same missing directory, once relative and once absolute. block_ is not reset in between,
    // so the second pass opens on what the first one left.
    for (const std::string typed : {std::string("nothere/*.txt"), root_ + "/nothere/*.txt"}) {
        const int result = Run("T", {Typed(typed),
                                     [&](HWND hDlg) {
                                         EXPECT_EQ(Text(hDlg, IDC_PATH), root_);
                                         EXPECT_EQ(Lines(hDlg, IDC_FILES), (Lst{"notes.txt"}));
                                         EXPECT_EQ(Lines(hDlg, IDC_DIRS), (Lst{"[..]", "[Mail]", "[sub]"}));
                                         EXPECT_EQ(block_.DefPath, typed.substr(0, typed.size() - 5));
                                         EXPECT_EQ(block_.DefSpec, "*.txt");
                                         TypeName(hDlg, "x");
                                         PressOk(hDlg);
                                     }});
        EXPECT_EQ(result, 1);
        // The name lands in root_ and not below "nothere", since the missing directory was not
        // entered.
        EXPECT_EQ(block_.FileName, root_ + "/x.txt");
        EXPECT_EQ(fs::current_path().string(), root_);
    }
}

// An absolute directory stays the caller's directory for the next use.
TEST_F(FilselDialog, AbsolutePatternDirectoryCarriesOver) {
    block_.DefSpec = "*.exe";
    Run("T", {Typed(root_ + "/sub/*.txt"), [&](HWND hDlg) {
                  EXPECT_EQ(Text(hDlg, IDC_PATH), root_ + "/sub");
                  EXPECT_EQ(Lines(hDlg, IDC_FILES), (Lst{"b.txt"}));
                  Cancel(hDlg);
              }});
    EXPECT_EQ(block_.DefPath, root_ + "/sub/");
    // Moves the program elsewhere, so that finding sub again in the second run can only come from
    // DefPath and not from the working directory.
    fs::current_path("/");
    Run("T", {[&](HWND hDlg) {
            EXPECT_EQ(Text(hDlg, IDC_PATH), root_ + "/sub");
            EXPECT_EQ(Text(hDlg, IDC_FILENAME), "*.txt");
            Cancel(hDlg);
        }});
}

// A typed directory name is entered, not returned as a file.
TEST_F(FilselDialog, TypedDirectoryIsEntered) {
    block_.DefSpec = "*.exe";
    const int result = Run("T", {Typed("sub"), [&](HWND hDlg) {
                                     EXPECT_EQ(Text(hDlg, IDC_PATH), root_ + "/sub");
                                     // The pattern stays "*.exe" in the directory just entered, so
                                     // a.exe is listed and b.txt is not.
                                     EXPECT_EQ(Lines(hDlg, IDC_FILES), (Lst{"a.exe"}));
                                     Pick(hDlg, IDC_FILES, "a.exe", true);
                                 }});
    EXPECT_EQ(result, 1);
    EXPECT_EQ(block_.FileName, root_ + "/sub/a.exe");
}

// The directory lists on their own, on a dialog made from the template.
class FilselDirList : public FilselDialog {
protected:
    void SetUp() override {
        FilselDialog::SetUp();
        LIBMAIN(GetModuleHandle(kFilselModule), 0, 1024, nullptr);  // as at load, the layer being new
        // The procedure handles no message, so nothing fills the lists but the calls a test makes
        // itself. The dialog is modeless: the call returns at once and the test goes on beside it.
        dlg_ = CreateDialog(hDDLInst, kOpenBox, 0, [](HWND, UINT, WPARAM, LPARAM) -> BOOL { return FALSE; });
        ASSERT_NE(dlg_, 0u);
    }
    // The dialog goes first, then the base class restores the working directory and removes the
    // tree.
    void TearDown() override {
        DestroyWindow(dlg_);
        FilselDialog::TearDown();
    }
    // Calls DlgDirList on a copy of spec, because the function takes a writable, NUL-terminated
    // buffer. A staticId of 0 means that no control shows the directory. The result is 1 when the
    // list was filled and 0 when the directory part can't be entered.
    int List(const std::string& spec, int list, int staticId, UINT kinds) {
        std::vector<char> text(spec.begin(), spec.end());
        text.push_back('\0');
        return DlgDirList(dlg_, text.data(), list, staticId, kinds);
    }
    HWND dlg_ = 0;
};

TEST_F(FilselDirList, PatternsAndKinds) {
    // DDL_EXCLUSIVE leaves out the plain files. With DDL_DIRECTORY alone they are listed among the
    // directories, as the later case shows. DDL_DRIVES adds no line here.
    constexpr UINT kDirs = DDL_EXCLUSIVE | DDL_DRIVES | DDL_DIRECTORY;
    const struct {
        const char* spec;
        UINT kinds;
        Lst lines;
    } cases[] = {
        {"*.*", 0, {"Report.TXT", "[x]", "data.exe", "inbox", "notes.txt", "prog.exe"}},
        {"", 0, {"Report.TXT", "[x]", "data.exe", "inbox", "notes.txt", "prog.exe"}},
        {"*.", 0, {"[x]", "inbox"}},
        {"*.exe", 0, {"data.exe", "prog.exe"}},
        {"*.TXT", 0, {"Report.TXT"}},
        {"*.*", kDirs, {"[..]", "[Mail]", "[sub]"}},
        {"*.*", DDL_DIRECTORY, {"Report.TXT", "[..]", "[Mail]", "[sub]", "[x]", "data.exe", "inbox", "notes.txt",
                                "prog.exe"}},
        {"sub/*.txt", 0, {"b.txt"}},
    };
    for (const auto& c : cases) {
        fs::current_path(root_);
        EXPECT_EQ(List(c.spec, IDC_FILES, 0, c.kinds), 1) << c.spec;
        Lst lines = Lines(dlg_, IDC_FILES);
        // Sorted by byte value, so the order the list itself uses isn't checked here. The expected
        // lines follow suit: capitals, then "[", then small letters.
        std::sort(lines.begin(), lines.end());
        EXPECT_EQ(lines, c.lines) << c.spec << " kinds " << c.kinds;
    }
}

TEST_F(FilselDirList, DirectoryPartBecomesCurrentAndShows) {
    // current is where the process should be afterwards. With result 0 both the working directory
    // and the path control must stay as they were.
    const struct {
        std::string spec;
        std::string current;
        int result;
    } cases[] = {
        {"sub/*.*", root_ + "/sub", 1},
        {"sub", root_ + "/sub", 1},  // a directory named alone is listed whole
        {root_ + "/Mail/*.txt", root_ + "/Mail", 1},
        {"/", "/", 1},
        {"nothere/*.*", root_, 0},
        {"inbox/*.*", root_, 0},  // a file is no directory
    };
    for (const auto& c : cases) {
        fs::current_path(root_);
        // A text that is no path, so a control left alone can be told from one that was written
        // again.
        SetDlgItemText(dlg_, IDC_PATH, "before");
        EXPECT_EQ(List(c.spec, IDC_DIRS, IDC_PATH, DDL_EXCLUSIVE | DDL_DIRECTORY), c.result) << c.spec;
        EXPECT_EQ(fs::current_path().string(), c.current) << c.spec;
        EXPECT_EQ(Text(dlg_, IDC_PATH), c.result ? c.current : "before") << c.spec;
    }
    fs::current_path("/");
    List("*.*", IDC_DIRS, 0, DDL_EXCLUSIVE | DDL_DIRECTORY);
    // The root has no parent, so -1, "not found", is the wanted answer here.
    EXPECT_EQ(IndexOf(Lines(dlg_, IDC_DIRS), "[..]"), -1) << "no parent entry at the root";
}

TEST_F(FilselDirList, SelectGivesDirectoriesWithASlash) {
    List("*.*", IDC_DIRS, 0, DDL_EXCLUSIVE | DDL_DIRECTORY);
    List("*.*", IDC_FILES, 0, 0);
    char buffer[128] = "unchanged";
    // FALSE is also the answer for a selected file, so the result alone can't tell the two apart;
    // the buffer left as it was does.
    EXPECT_EQ(DlgDirSelectEx(dlg_, buffer, sizeof buffer, IDC_DIRS), FALSE) << "nothing selected";
    EXPECT_STREQ(buffer, "unchanged");
    const struct {
        int list;
        const char* line;
        // A directory loses its brackets and gains a slash, so "[sub]" gives "sub/" and a pattern
        // can follow directly. The file "[x]" looks the same in the list but keeps its brackets.
        const char* selected;
        BOOL isDir;
    } cases[] = {
        {IDC_DIRS, "[..]", "../", TRUE},
        {IDC_DIRS, "[sub]", "sub/", TRUE},
        {IDC_FILES, "inbox", "inbox", FALSE},
        {IDC_FILES, "[x]", "[x]", FALSE},
    };
    for (const auto& c : cases) {
        const int i = IndexOf(Lines(dlg_, c.list), c.line);
        ASSERT_GE(i, 0) << c.line;
        SendDlgItemMessage(dlg_, c.list, LB_SETCURSEL, i, 0);
        EXPECT_EQ(DlgDirSelectEx(dlg_, buffer, sizeof buffer, c.list), c.isDir) << c.line;
        EXPECT_STREQ(buffer, c.selected);
    }
}

// A long name comes whole out of a buffer of PATH_MAX bytes, as the file
// dialog gives; a smaller one cuts to the room it is given and no further.
TEST_F(FilselDirList, SelectKeepsLongNamesWhole) {
    // 152 characters are more than the 128-byte buffer of the test above could hold, yet within
    // the usual limit of 255 for one name.
    const std::string name(152, 'L');
    // The unnamed stream closes at the end of this statement, so the file is there before the list
    // is read.
    std::ofstream(root_ + "/" + name) << "x";
    List("*.*", IDC_FILES, 0, 0);
    const int i = IndexOf(Lines(dlg_, IDC_FILES), name.c_str());
    ASSERT_GE(i, 0);
    SendDlgItemMessage(dlg_, IDC_FILES, LB_SETCURSEL, i, 0);
    std::vector<char> buffer(PATH_MAX, '\0');
    EXPECT_EQ(DlgDirSelectEx(dlg_, buffer.data(), PATH_MAX, IDC_FILES), FALSE);
    EXPECT_EQ(std::string(buffer.data()), name);
    // Eight bytes take seven letters and the terminator, which is the text expected below.
    char small[8];
    EXPECT_EQ(DlgDirSelectEx(dlg_, small, sizeof small, IDC_FILES), FALSE);
    EXPECT_STREQ(small, "LLLLLLL");
}

}  // namespace
