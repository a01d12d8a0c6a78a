// Private profile files: the settings file of the program, kept in the
// user's settings directory.  Each call reads the whole file, and a write
// rewrites it whole through a temporary file in the same directory and a
// rename, so a reader never sees half a file.
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace {

// ------------------------------------------------------------ the file

// One line of the file as read; key lines and section lines are recognised,
// every other line is kept as it was.
struct Line {
    enum Kind { Other, Section, Key } kind = Other;
    std::string text;  // the line as it was, without its line end
    std::string name;  // Section: its name; Key: the key's name
    std::string value; // Key: the value, blanks around it removed
};

struct Profile {
    std::vector<Line> lines;
};

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
    return s;
}

char FoldCase(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (FoldCase(a[i]) != FoldCase(b[i])) return false;
    return true;
}

// A name or value that holds a line end is cut at it, so that it cannot
// break the file into lines of someone else's making.
std::string CutAtLineEnd(LPCSTR s) {
    std::string_view v(s);
    return std::string(v.substr(0, v.find_first_of("\r\n")));
}

Line ParseLine(std::string text) {
    Line line;
    const std::string_view t = Trim(text);
    // A section line is a name in square brackets and nothing else, so that
    // a key named "[x]" (a user's name in "Users") stays a key.
    if (t.size() >= 2 && t.front() == '[' && t.back() == ']') {
        line.kind = Line::Section;
        line.name = std::string(Trim(t.substr(1, t.size() - 2)));
    } else if (const auto eq = t.find('='); eq != std::string_view::npos) {
        line.kind = Line::Key;
        line.name = std::string(Trim(t.substr(0, eq)));
        line.value = std::string(Trim(t.substr(eq + 1)));
    }
    line.text = std::move(text);
    return line;
}

// A missing or unreadable file reads as an empty one.
Profile ReadProfile(const std::string& path) {
    Profile profile;
    std::ifstream in(path, std::ios::binary);
    if (!in) return profile;
    std::string text;
    while (std::getline(in, text)) {
        if (!text.empty() && text.back() == '\r') text.pop_back();
        profile.lines.push_back(ParseLine(std::move(text)));
    }
    return profile;
}

// The lines of a section: [first, last) are its key and other lines, after
// its header.  The first section of that name is the section.
struct Span {
    std::size_t header;
    std::size_t first;
    std::size_t last;
};

std::optional<Span> FindSection(const Profile& profile, std::string_view section) {
    const auto& lines = profile.lines;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].kind != Line::Section || !SameName(lines[i].name, section)) continue;
        std::size_t end = i + 1;
        while (end < lines.size() && lines[end].kind != Line::Section) ++end;
        return Span{i, i + 1, end};
    }
    return std::nullopt;
}

const Line* FindKey(const Profile& profile, const Span& span, std::string_view key) {
    for (std::size_t i = span.first; i < span.last; ++i)
        if (profile.lines[i].kind == Line::Key && SameName(profile.lines[i].name, key))
            return &profile.lines[i];
    return nullptr;
}

std::optional<std::string> LookUp(LPCSTR section, LPCSTR key, LPCSTR file) {
    const Profile profile = ReadProfile(ProfileFilePath(file));
    const auto span = FindSection(profile, section);
    if (!span) return std::nullopt;
    const Line* line = FindKey(profile, *span, key);
    if (line == nullptr) return std::nullopt;
    return line->value;
}

// Copies `text` into buffer, cut to size - 1 characters and terminated.
int CopyCut(std::string_view text, LPSTR buffer, int size) {
    const auto n = std::min<std::size_t>(text.size(), static_cast<std::size_t>(size - 1));
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
    return static_cast<int>(n);
}

// Copies names, each followed by a NUL, and one more NUL after them; a list
// that does not fit is cut and still ends in two NULs.
int CopyNameList(const std::vector<std::string>& names, LPSTR buffer, int size) {
    std::string list;
    for (const auto& name : names) {
        list += name;
        list += '\0';
    }
    if (list.size() + 1 <= static_cast<std::size_t>(size)) {
        std::memcpy(buffer, list.data(), list.size());
        buffer[list.size()] = '\0';
        if (list.empty() && size >= 2) buffer[1] = '\0';
        return static_cast<int>(list.size());
    }
    if (size < 2) {
        buffer[0] = '\0';
        return 0;
    }
    std::memcpy(buffer, list.data(), static_cast<std::size_t>(size - 2));
    buffer[size - 2] = '\0';
    buffer[size - 1] = '\0';
    return size - 2;
}

std::vector<std::string> KeyNames(LPCSTR section, LPCSTR file) {
    std::vector<std::string> names;
    const Profile profile = ReadProfile(ProfileFilePath(file));
    const auto span = FindSection(profile, section);
    if (!span) return names;
    for (std::size_t i = span->first; i < span->last; ++i) {
        const Line& line = profile.lines[i];
        if (line.kind == Line::Key && !line.name.empty()) names.push_back(line.name);
    }
    return names;
}

std::vector<std::string> SectionNames(LPCSTR file) {
    std::vector<std::string> names;
    const Profile profile = ReadProfile(ProfileFilePath(file));
    for (const auto& line : profile.lines)
        if (line.kind == Line::Section && !line.name.empty()) names.push_back(line.name);
    return names;
}

// ------------------------------------------------------------- writing

std::string Directory(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, std::max<std::size_t>(slash, 1));
}

bool MakeDirectories(const std::string& dir) {
    struct stat st {};
    if (stat(dir.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
    const auto slash = dir.rfind('/');
    if (slash != std::string::npos && slash > 0 && !MakeDirectories(dir.substr(0, slash))) return false;
    return mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST;
}

bool WriteAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Replaces the file at `path` with `text`: a temporary file beside it is
// written, flushed and renamed over it.  A settings file that is a symbolic
// link (kept with the user's other dotfiles) is written where it points.
bool ReplaceFile(std::string path, const std::string& text) {
    char resolved[PATH_MAX];
    struct stat st {};
    const bool exists = stat(path.c_str(), &st) == 0;
    if (exists && realpath(path.c_str(), resolved) != nullptr) path = resolved;
    const std::string dir = Directory(path);
    if (!MakeDirectories(dir)) return false;

    std::string temp = path + ".XXXXXX";
    const int fd = mkstemp(temp.data());
    if (fd < 0) return false;
    bool ok = WriteAll(fd, text);
    if (ok && exists) ok = fchmod(fd, st.st_mode & 07777) == 0;
    if (ok) ok = fsync(fd) == 0;
    if (close(fd) != 0) ok = false;
    if (ok) ok = rename(temp.c_str(), path.c_str()) == 0;
    if (!ok) unlink(temp.c_str());
    return ok;
}

std::string Render(const Profile& profile) {
    std::string text;
    for (const auto& line : profile.lines) {
        text += line.text;
        text += '\n';
    }
    return text;
}

Line KeyLine(const std::string& key, const std::string& value) {
    return ParseLine(key + "=" + value);
}

// Where a key added to a section goes: after its last line that is not
// empty, so that an empty line before the next section stays in place.
std::size_t EndOfSection(const Profile& profile, const Span& span) {
    std::size_t end = span.last;
    while (end > span.first && Trim(profile.lines[end - 1].text).empty()) --end;
    return end;
}

void SetKey(Profile& profile, const std::string& section, const std::string& key, const std::string& value) {
    auto& lines = profile.lines;
    const auto span = FindSection(profile, section);
    if (!span) {
        if (!lines.empty() && !Trim(lines.back().text).empty()) lines.push_back(Line{});
        lines.push_back(ParseLine("[" + section + "]"));
        lines.push_back(KeyLine(key, value));
        return;
    }
    for (std::size_t i = span->first; i < span->last; ++i) {
        if (lines[i].kind == Line::Key && SameName(lines[i].name, key)) {
            lines[i] = KeyLine(lines[i].name, value);
            return;
        }
    }
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(EndOfSection(profile, *span)), KeyLine(key, value));
}

void RemoveKey(Profile& profile, const std::string& section, const std::string& key) {
    const auto span = FindSection(profile, section);
    if (!span) return;
    for (std::size_t i = span->first; i < span->last; ++i) {
        if (profile.lines[i].kind == Line::Key && SameName(profile.lines[i].name, key)) {
            profile.lines.erase(profile.lines.begin() + static_cast<std::ptrdiff_t>(i));
            return;
        }
    }
}

void RemoveSection(Profile& profile, const std::string& section) {
    const auto span = FindSection(profile, section);
    if (!span) return;
    profile.lines.erase(profile.lines.begin() + static_cast<std::ptrdiff_t>(span->header),
                        profile.lines.begin() + static_cast<std::ptrdiff_t>(span->last));
}

std::string HomeDirectory() {
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') return home;
    if (const passwd* pw = getpwuid(getuid()); pw != nullptr && pw->pw_dir != nullptr) return pw->pw_dir;
    return "/";
}

}  // namespace

// ---------------------------------------------------------- the calls

std::string ProfileFilePath(LPCSTR file) {
    std::string dir;
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config != nullptr && config[0] == '/')
        dir = config;
    else
        dir = HomeDirectory() + "/.config";
    return dir + "/corvane/" + (file != nullptr ? file : "");
}

int GetPrivateProfileString(LPCSTR section, LPCSTR key, LPCSTR defaultValue, LPSTR buffer, int size,
                            LPCSTR file) {
    if (buffer == nullptr || size <= 0) return 0;
    if (section == nullptr) return CopyNameList(SectionNames(file), buffer, size);
    if (key == nullptr) return CopyNameList(KeyNames(section, file), buffer, size);
    const auto value = LookUp(section, key, file);
    return CopyCut(value ? std::string_view(*value) : std::string_view(defaultValue ? defaultValue : ""),
                   buffer, size);
}

UINT GetPrivateProfileInt(LPCSTR section, LPCSTR key, int defaultValue, LPCSTR file) {
    if (section == nullptr || key == nullptr) return static_cast<UINT>(defaultValue);
    const auto value = LookUp(section, key, file);
    if (!value) return static_cast<UINT>(defaultValue);
    // The decimal digits at the start; a number too large for the result
    // stays at its largest value rather than wrapping round.
    unsigned long long number = 0;
    for (char c : *value) {
        if (c < '0' || c > '9') break;
        number = std::min<unsigned long long>(number * 10 + static_cast<unsigned>(c - '0'), UINT_MAX);
    }
    return static_cast<UINT>(number);
}

BOOL WritePrivateProfileString(LPCSTR section, LPCSTR key, LPCSTR value, LPCSTR file) {
    if (section == nullptr) return FALSE;
    const std::string path = ProfileFilePath(file);
    Profile profile = ReadProfile(path);
    const std::string sectionName = CutAtLineEnd(section);
    if (key == nullptr)
        RemoveSection(profile, sectionName);
    else if (value == nullptr)
        RemoveKey(profile, sectionName, CutAtLineEnd(key));
    else
        SetKey(profile, sectionName, CutAtLineEnd(key), CutAtLineEnd(value));
    return ReplaceFile(path, Render(profile)) ? TRUE : FALSE;
}
