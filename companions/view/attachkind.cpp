/*
 * Decides whether an attachment would run when opened, and names what it is for the user. Three
 * sources are asked in turn: the first bytes, the extension, the declared type. The first that
 * matches gives the answer, so content wins over whatever the sender wrote, and an empty result
 * means that none matched. The two tables hold the known extensions and types, while the content
 * check works by the opening bytes and a search of at most the first 64 KB.
 */
#include "attachkind.h"

#include <algorithm>
#include <cctype>

#include "mime.h"

namespace view {

namespace {

std::string Lower(std::string_view text) {
    std::string out(text);
    // The cast is needed because tolower takes only unsigned char values and EOF, and a byte of a
    // UTF-8 name may be negative as a char.
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// key is compared whole with text already in lower case, so an entry with a capital would never
// match. what is the phrase shown to the user, article included.
struct Kind {
    const char* key;
    const char* what;
};

// Extensions that the desktop runs, or hands to an interpreter, when such a
// file is opened.
constexpr Kind kExtensions[] = {
    {"desktop", "a desktop launcher"},   {"sh", "a shell script"},        {"bash", "a shell script"},
    {"zsh", "a shell script"},           {"csh", "a shell script"},       {"ksh", "a shell script"},
    {"fish", "a shell script"},          {"command", "a shell script"},   {"run", "a program"},
    {"bin", "a program"},                {"appimage", "a program"},       {"elf", "a program"},
    {"out", "a program"},                {"so", "a program library"},     {"py", "a Python script"},
    {"pyw", "a Python script"},          {"pyc", "a Python program"},     {"pl", "a Perl script"},
    {"rb", "a Ruby script"},             {"php", "a PHP script"},         {"jar", "a Java archive"},
    {"jnlp", "a Java launcher"},         {"exe", "a Windows program"},    {"com", "a Windows program"},
    {"scr", "a Windows program"},        {"msi", "a Windows installer"},  {"bat", "a Windows script"},
    {"cmd", "a Windows script"},         {"ps1", "a Windows script"},     {"vbs", "a Windows script"},
    {"deb", "a software package"},       {"rpm", "a software package"},   {"flatpakref", "a software package"},
};

// Declared types of the same kinds.
constexpr Kind kTypes[] = {
    {"application/x-desktop", "a desktop launcher"},
    {"application/x-executable", "a program"},
    {"application/x-pie-executable", "a program"},
    {"application/x-sharedlib", "a program library"},
    {"application/x-elf", "a program"},
    {"application/x-shellscript", "a shell script"},
    {"application/x-sh", "a shell script"},
    {"text/x-shellscript", "a shell script"},
    {"text/x-sh", "a shell script"},
    {"application/x-python", "a Python script"},
    {"text/x-python", "a Python script"},
    {"application/x-perl", "a Perl script"},
    {"text/x-perl", "a Perl script"},
    {"application/x-ruby", "a Ruby script"},
    {"application/java-archive", "a Java archive"},
    {"application/x-java-archive", "a Java archive"},
    {"application/x-java-jnlp-file", "a Java launcher"},
    {"application/x-msdownload", "a Windows program"},
    {"application/x-msdos-program", "a Windows program"},
    {"application/vnd.microsoft.portable-executable", "a Windows program"},
    {"application/x-ms-dos-executable", "a Windows program"},
    {"application/vnd.debian.binary-package", "a software package"},
    {"application/x-rpm", "a software package"},
};

// What the first bytes say, whatever the name and the declared type.
std::string ByContent(std::string_view bytes) {
    // The literal is in two parts because E is a hex digit and would be read as part of the \x7f
    // escape.
    if (bytes.starts_with("\x7f" "ELF")) return "an ELF program";
    if (bytes.starts_with("#!")) return "a script";
    if (bytes.starts_with("MZ")) return "a Windows program";
    // Other ZIP files start with the same bytes, so an entry path under META-INF/ must also turn
    // up.
    if (bytes.starts_with("PK\x03\x04") && bytes.substr(0, 65536).find("META-INF/") != std::string_view::npos)
        return "a Java archive";
    // A launcher: "[Desktop Entry]" after blank and comment lines.
    std::string_view rest = bytes.substr(0, 65536);
    // A UTF-8 byte order mark would otherwise hide the first line from the test.
    if (rest.starts_with("\xef\xbb\xbf")) rest.remove_prefix(3);
    while (!rest.empty()) {
        const std::size_t start = rest.find_first_not_of(" \t\r\n");
        if (start == std::string_view::npos) break;
        rest.remove_prefix(start);
        // The first line that is neither blank nor a comment decides. In "# note", an empty line
        // and "[Desktop Entry]", the first round drops the comment, the second skips the empty
        // line and finds the launcher; with other text in between, the answer is empty.
        if (rest.front() != '#') return rest.starts_with("[Desktop Entry]") ? "a desktop launcher" : "";
        const std::size_t end = rest.find('\n');
        // A comment without a line end leaves nothing to read, which ends the loop.
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    }
    return {};
}

}  // namespace

std::string RunnableKind(std::string_view name, std::string_view declaredType, std::string_view bytes) {
    const std::string ext = [&] {
        const std::string lower = Lower(name);
        // Only the last extension counts: "report.pdf.desktop" gives "desktop". "README" and
        // "notes." both give an empty one, which is no key in the table.
        const std::size_t dot = lower.find_last_of('.');
        return dot == std::string::npos ? std::string() : lower.substr(dot + 1);
    }();
    const std::string byContent = ByContent(bytes);
    if (!byContent.empty()) return byContent;
    // The matching extension is added for the user to see, as in "a shell script (.sh)".
    for (const Kind& k : kExtensions)
        if (ext == k.key) return std::string(k.what) + " (." + k.key + ")";
    const std::string type = Lower(declaredType);
    for (const Kind& k : kTypes)
        if (type == k.key) return std::string(k.what) + " (" + k.key + ")";
    return {};
}

// The replacement is three bytes of UTF-8, so the result can be longer than the text given.
std::string ShownText(std::string_view text) { return mime::Printable(text, mime::Keep::Nothing, true, "\xef\xbf\xbd"); }

}  // namespace view
