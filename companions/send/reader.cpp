#include "reader.h"

#include <algorithm>
#include <cctype>
#include <optional>

namespace mailer {

// The sizes are compared first, so std::equal does not read past the end of b. The casts matter
// because tolower is undefined for negative values other than EOF.
bool EqualNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }


// The lexemes of an address list are the MIME writer's.
using mime::Lexeme;
using mime::Token;
using mime::Tokenize;

// ------------------------------------------------------------ the list

struct PhraseWord {
    std::string text;
    bool quoted = false;   // holds a quoted string: a display name, never an address alone
    bool comment = false;  // a comment: kept with its neighbour, never an address
};

std::string Join(const std::vector<std::string>& parts, const char* separator) {
    std::string out;
    for (const auto& p : parts) {
        if (!out.empty()) out += separator;
        out += p;
    }
    return out;
}

// The address inside <...>: blanks dropped, a source route ("@a,@b:") too.
std::string AngleAddress(const std::string& angle) {
    // Expects an Angle token, so the first character is '<'; the closing '>' may be missing when
    // the text ended early. "<@a,@b:joe@c>" gives "joe@c".
    std::string inner = angle.substr(1);
    if (!inner.empty() && inner.back() == '>') inner.pop_back();
    std::erase_if(inner, [](char c) { return IsBlank(c); });
    if (!inner.empty() && inner.front() == '@') {
        const auto colon = inner.find(':');
        // A route with no colon has no address behind it; the empty result makes the parser emit
        // nothing.
        inner = colon == std::string::npos ? std::string() : inner.substr(colon + 1);
    }
    return inner;
}

// The text with a quoted string, comment or angle address that runs to its
// end closed, so that it cannot take in what is written after it.
std::string Closed(std::string text) {
    // Only the last token can be open, because an unterminated run takes in everything up to the
    // end of the text.
    const std::vector<Lexeme> tokens = Tokenize(text);
    if (tokens.empty()) return text;
    const Lexeme& last = tokens.back();
    if (last.kind != Token::Quoted && last.kind != Token::Comment && last.kind != Token::Angle) return text;
    int depth = 0;
    bool escaped = false;
    for (std::size_t i = 0; i < last.text.size(); ++i) {
        const char c = last.text[i];
        if (escaped) {
            escaped = false;
        } else if (c == '\\' && last.kind != Token::Angle) {
            escaped = true;
        } else if (last.kind == Token::Quoted) {
            // Opening and closing marks are the same character here, so the depth flips between 0
            // and 1 and is 1 at the end when the string is still open.
            if (c == '"') depth = depth == 0 ? 1 : 0;
        } else if (c == (last.kind == Token::Comment ? '(' : '<')) {
            ++depth;
        } else if (c == (last.kind == Token::Comment ? ')' : '>')) {
            --depth;
        }
    }
    if (escaped) text += ' ';  // the escape takes a blank, not the closing mark
    const char close = last.kind == Token::Quoted ? '"' : last.kind == Token::Comment ? ')' : '>';
    // Nested comments need one mark for each open level: "(a (b" becomes "(a (b))".
    for (; depth > 0; --depth) text += close;
    return text;
}

// Tokens that touch collect in word_; a blank or a separator moves the finished word into phrase_,
// or emits it as an address when it has an at sign. The words in phrase_ wait until it is known
// whether they are a display name, a group name or plain local names. Parse moves the items out at
// the end, so a parser serves for one value.
class ListParser {
public:
    std::vector<AddressItem> Parse(std::string_view value) {
        for (const Lexeme& lex : Tokenize(value)) Take(lex);
        // The order matters: the last word has to reach the open group before the group is closed.
        // "Friends: a@x" without its semicolon still gives "Friends: a@x;" with its one recipient.
        Flush();
        if (group_) CloseGroup();
        return std::move(items_);
    }

private:
    // Emit adds to members and recipients together: the first holds the entries as shown, the
    // second their bare addresses.
    struct Group {
        std::string name;
        std::vector<std::string> members;
        std::vector<std::string> recipients;
    };

    void Take(const Lexeme& lex) {
        switch (lex.kind) {
        case Token::Space:
            EndWord();
            break;
        case Token::Comma:
            // After a comma, a comment belongs to the address that follows, so the last one no
            // longer accepts it.
            Flush();
            lastOpen_ = false;
            break;
        case Token::Colon:
            EndWord();
            // Groups do not nest, and a group needs a name. A colon in any other place is kept as
            // an ordinary character of the next word.
            if (group_ || phrase_.empty()) {
                word_ += lex.text;
                break;
            }
            group_ = Group{PhraseText(phrase_.begin(), phrase_.end()), {}, {}};
            phrase_.clear();
            lastOpen_ = false;
            break;
        case Token::Semicolon:
            // Flushing first puts the final member inside the group; closing first would make it
            // an entry of its own after the group.
            Flush();
            if (group_) CloseGroup();
            lastOpen_ = group_.has_value();
            break;
        case Token::Comment:
            EndWord();
            // With no words waiting, "bob@x (Bob)" adds the comment to the entry just emitted.
            // With words waiting, the comment joins them, as its place depends on what they turn
            // out to be.
            if (phrase_.empty() && lastOpen_) {
                AppendToLast(" " + lex.text);
            } else {
                phrase_.push_back({lex.text, false, true});
            }
            break;
        case Token::Angle: {
            EndWord();
            const std::string address = AngleAddress(lex.text);
            const std::string name = PhraseText(phrase_.begin(), phrase_.end());
            phrase_.clear();
            // An empty pair of brackets gives no entry. Without a name the address keeps its
            // brackets in the shown text, while the recipient is always the bare address.
            if (!address.empty()) Emit(name.empty() ? "<" + address + ">" : name + " <" + address + ">", address);
            break;
        }
        case Token::Quoted:
            // Added without a blank, so a quoted local part and the @domain right after it form
            // one word.
            word_ += lex.text;
            wordQuoted_ = true;
            break;
        case Token::Atom:
            // The at sign is looked for in atoms alone, so a quoted "a@b" is still taken as a
            // display name.
            if (lex.text.find('@') != std::string::npos) wordHasAt_ = true;
            word_ += lex.text;
            break;
        }
    }

    // A word is complete: an address of its own when it holds an at sign,
    // else part of a display name still to come.
    void EndWord() {
        // Separators often follow one another, as in ", ", so there may be no word to finish.
        if (word_.empty()) return;
        if (wordHasAt_) {
            // Quoted words right in front are its display name; plain words
            // before them are addresses of their own ("bob carl@x").
            auto nameStart = phrase_.end();
            while (nameStart != phrase_.begin() && (std::prev(nameStart)->quoted || std::prev(nameStart)->comment))
                --nameStart;
            // From "Bob Lee" bob@x, with the quotes as written, this makes the entry "Bob Lee"
            // <bob@x> and the recipient bob@x.
            const std::string name = PhraseText(nameStart, phrase_.end());
            phrase_.erase(nameStart, phrase_.end());
            // The plain words left over are emitted before this address, which keeps the entries
            // in the order they were written.
            FlushPhrase();
            Emit(name.empty() ? word_ : name + " <" + word_ + ">", word_);
        } else {
            phrase_.push_back({word_, wordQuoted_, false});
        }
        // The word and its two flags describe the same thing and must be reset together, or the
        // next word would inherit an at sign or a quote.
        word_.clear();
        wordHasAt_ = false;
        wordQuoted_ = false;
    }

    void Flush() {
        EndWord();
        FlushPhrase();
    }

    // Words that no address took: each plain word is an address (a local
    // name), a comment goes with the address before it.
    void FlushPhrase() {
        // For "bob (Bob Lee)" the first word is emitted and opens the way for the comment, which
        // then joins it. A comment with no address to go with is dropped.
        for (const PhraseWord& w : phrase_) {
            if (!w.comment) {
                Emit(w.text, w.text);
            } else if (lastOpen_) {
                AppendToLast(" " + w.text);
            }
        }
        phrase_.clear();
    }

    static std::string PhraseText(std::vector<PhraseWord>::const_iterator from, std::vector<PhraseWord>::const_iterator to) {
        std::vector<std::string> parts;
        for (; from != to; ++from) parts.push_back(from->text);
        return Join(parts, " ");
    }

    // Both strings go through Closed, so an unfinished quote in one entry cannot swallow the comma
    // and the entries written after it.
    void Emit(const std::string& text, const std::string& address) {
        if (group_) {
            group_->members.push_back(Closed(text));
            group_->recipients.push_back(Closed(address));
        } else {
            items_.push_back({Closed(text), {Closed(address)}});
        }
        lastOpen_ = true;
    }

    void AppendToLast(const std::string& text) {
        // Only the shown text grows; the recipient stays as emitted. Inside a group the comment
        // goes to the last member, not to an item before the group.
        if (group_ && !group_->members.empty()) {
            group_->members.back() += Closed(text);
        } else if (!group_ && !items_.empty()) {
            items_.back().text += Closed(text);
        }
    }

    // Must be called with a group open. The group becomes a single item: "Friends: a@x, b@y;" is
    // one text with two recipients, and a group without members gives "Friends:;" and no
    // recipients.
    void CloseGroup() {
        std::string text = group_->name + ":";
        if (!group_->members.empty()) text += " " + Join(group_->members, ", ");
        text += ";";
        items_.push_back({text, std::move(group_->recipients)});
        group_.reset();
    }

    std::vector<AddressItem> items_;
    // Finished words that no address has claimed yet.
    std::vector<PhraseWord> phrase_;
    // Set from the colon after a group's name until its semicolon, or until the end of the value.
    std::optional<Group> group_;
    // The word being built from tokens with no blank between them.
    std::string word_;
    bool wordHasAt_ = false;
    bool wordQuoted_ = false;
    bool lastOpen_ = false;  // a comment now belongs to the last address
};

// ------------------------------------------------------------ header

std::vector<std::string> SplitLines(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        const bool last = end == std::string_view::npos;
        // A last line without a line end is still a line, while a line end at the very end of the
        // text does not start another, empty one.
        if (last) end = text.size();
        std::string line(text.substr(start, end - start));
        if (!last && !line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
        start = last ? end : end + 1;
    }
    return lines;
}

// "Name:" with a name of printable characters other than the colon.
std::optional<std::size_t> FieldColon(const std::string& line) {
    // Blanks and control characters rule a name out, so "From joe 10:30" is no field although it
    // has a colon.
    const auto colon = line.find(':');
    if (colon == std::string::npos || colon == 0) return std::nullopt;
    for (std::size_t i = 0; i < colon; ++i) {
        const auto c = static_cast<unsigned char>(line[i]);
        if (c <= 32 || c >= 127) return std::nullopt;
    }
    return colon;
}

bool IsAddressField(const std::string& name) {
    return EqualNoCase(name, "To") || EqualNoCase(name, "Cc") || EqualNoCase(name, "Bcc");
}

// The first spelling stays, and later ones that differ only in case are skipped, so an address in
// both To and Cc gets one copy.
void AddOnce(std::vector<std::string>& list, const std::string& address) {
    if (address.empty()) return;
    for (const auto& a : list)
        if (EqualNoCase(a, address)) return;
    list.push_back(address);
}

}  // namespace

std::vector<AddressItem> ParseAddressList(std::string_view value) { return ListParser().Parse(value); }

MailerCopy ReadMailerCopy(std::string_view text) {
    MailerCopy copy;
    const std::vector<std::string> lines = SplitLines(text);
    std::size_t i = 0;
    for (; i < lines.size(); ++i) {
        std::string line = lines[i];
        // A CR inside a header line is a line end to some readers on the
        // way: it becomes a blank, so that no field can hide behind one.
        std::replace(line.begin(), line.end(), '\r', ' ');
        if (line.empty()) {
            ++i;
            break;
        }
        if ((line[0] == ' ' || line[0] == '\t') && !copy.header.empty()) {
            copy.header.back().value += "\n" + line;
            continue;
        }
        const auto colon = FieldColon(line);
        if (!colon) break;  // not a header line: the body starts here
        copy.header.push_back({line.substr(0, *colon), line.substr(*colon + 1)});
    }
    for (; i < lines.size(); ++i) copy.body += lines[i] + "\n";
    return copy;
}

// The lines of a field hold either one word each or whole addresses, and the two need different
// joins. "Bob", "Lee", "<bob@x>" must become one address, "Bob Lee <bob@x>", but "Bob Lee <bob@x>"
// and "carl@y" need a comma between them.
std::string JoinAddressLines(std::string_view value) {
    std::vector<std::string> lines;
    for (std::string& line : SplitLines(value)) {
        const auto first = line.find_first_not_of(" \t\r");
        if (first == std::string::npos) continue;
        const auto last = line.find_last_not_of(" \t\r");
        lines.push_back(line.substr(first, last - first + 1));
    }
    // One word a line never has a blank or a comma in a line.
    const bool wholeAddresses = std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
        // One line with a blank or a comma settles it for the whole field. Commas are looked for
        // as tokens, so one inside quotes or a comment does not count.
        if (l.find_first_of(" \t") != std::string::npos) return true;
        const auto tokens = Tokenize(l);
        return std::any_of(tokens.begin(), tokens.end(), [](const Lexeme& t) { return t.kind == Token::Comma; });
    });
    std::string out;
    for (const std::string& line : lines) {
        // A line that already ends in a comma gets just a blank, so the commas are not doubled.
        if (!out.empty()) out += wholeAddresses && out.back() != ',' ? ", " : " ";
        out += line;
    }
    return out;
}

namespace {

// The text of an entry cut at its blanks outside quotes, comments and
// angle brackets: the places where a field may be folded.
std::vector<std::string> FoldableWords(const std::string& text) {
    // Starts with one empty word so that back() always has something to add to; a word still empty
    // at the end is removed below.
    std::vector<std::string> words(1);
    for (const Lexeme& lex : Tokenize(text)) {
        if (lex.kind == Token::Space) {
            if (!words.back().empty()) words.emplace_back();
        } else {
            words.back() += lex.text;
        }
    }
    if (words.back().empty()) words.pop_back();
    return words;
}

}  // namespace

// Continuation lines begin with the blank that place writes before a word, which is what marks
// them as part of the same field.
std::string FormatAddressField(const std::string& name, const std::vector<AddressItem>& items) {
    constexpr std::size_t kLineWidth = 78;
    std::string out = name + ":";
    std::size_t lineStart = 0;
    bool lineHasWord = false;
    auto place = [&](const std::string& word) {
        // The first word stays beside the field name whatever its length. After that, with 24
        // characters on the line, a word of 53 still fits (24 + 1 + 53 = 78) and one of 54 starts
        // a new line.
        if (lineHasWord && out.size() - lineStart + 1 + word.size() > kLineWidth) {
            out += "\n";
            lineStart = out.size();
        }
        out += " " + word;
        lineHasWord = true;
    };
    for (std::size_t i = 0; i < items.size(); ++i) {
        const std::string piece = items[i].text + (i + 1 < items.size() ? "," : "");
        // An entry of up to 77 characters, its comma included, is moved as a whole; a longer one
        // is broken at its blanks, outside quotes, comments and brackets.
        if (1 + piece.size() <= kLineWidth) {
            place(piece);  // an entry that fits a line is kept on one
            continue;
        }
        for (const std::string& word : FoldableWords(piece)) place(word);
    }
    return out;
}

// To, Cc and Bcc are parsed into lists, while other fields keep their value as read. The
// recipients come from the lists, Bcc among them, so FormatMessage can leave Bcc out of the text
// without losing anyone from the envelope.
Outgoing PrepareMessage(std::string_view text) {
    const MailerCopy copy = ReadMailerCopy(text);
    Outgoing out;
    for (const HeaderField& field : copy.header) {
        if (IsAddressField(field.name)) {
            auto items = ParseAddressList(JoinAddressLines(field.value));
            // A repeated field is merged into the first of its name, so a second To adds its
            // entries there and the message goes out with one To.
            auto it = std::find_if(out.header.begin(), out.header.end(),
                                   [&](const Field& f) { return f.list && EqualNoCase(f.name, field.name); });
            if (it == out.header.end()) {
                out.header.push_back({field.name, {}, true, std::move(items)});
            } else {
                it->items.insert(it->items.end(), items.begin(), items.end());
            }
            continue;
        }
        // The sender is the first address found in a From field; a later From is looked at only
        // while none has been found. The field itself is still kept in the header as written.
        if (EqualNoCase(field.name, "From") && out.sender.empty()) {
            for (const AddressItem& item : ParseAddressList(JoinAddressLines(field.value))) {
                if (!item.recipients.empty()) {
                    out.sender = item.recipients.front();
                    break;
                }
            }
        }
        out.header.push_back({field.name, field.value, false, {}});
    }
    // A list field without entries would be written as a bare name and colon, so it is taken out.
    std::erase_if(out.header, [](const Field& f) { return f.list && f.items.empty(); });
    for (const Field& f : out.header)
        for (const AddressItem& item : f.items)
            for (const std::string& r : item.recipients) AddOnce(out.recipients, r);
    out.body = copy.body;
    return out;
}

// Values other than lists carry their own leading blank, so nothing is added after the colon. The
// empty line between header and body is written even when the body is empty.
std::string FormatMessage(const Outgoing& message, bool keepBcc) {
    std::string out;
    for (const Field& f : message.header) {
        if (f.list) {
            if (!keepBcc && EqualNoCase(f.name, "Bcc")) continue;
            out += FormatAddressField(f.name, f.items) + "\n";
        } else {
            out += f.name + ":" + f.value + "\n";
        }
    }
    return out + "\n" + message.body;
}

namespace {

// Bytes from 0x80 up are accepted, so local parts in UTF-8 pass.
bool IsAtext(unsigned char c) {
    return std::isalnum(c) || c >= 0x80 || std::string_view("!#$%&'*+-/=?^_`{|}~").find(static_cast<char>(c)) != std::string_view::npos;
}

bool IsDotAtom(std::string_view text) {
    // Ruling out a dot at the end here is also what lets the loop look at text[i + 1] after a dot
    // without leaving the text.
    if (text.empty() || text.front() == '.' || text.back() == '.') return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '.') {
            if (text[i + 1] == '.') return false;
        } else if (!IsAtext(c)) {
            return false;
        }
    }
    return true;
}

// Expects the quotes as part of the text. Between them, control characters and a bare quote are
// refused, and an escaped character is passed over.
bool IsQuotedLocal(std::string_view text) {
    if (text.size() < 2 || text.front() != '"' || text.back() != '"') return false;
    for (std::size_t i = 1; i + 1 < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '\\') {
            // The escaped character must lie before the closing quote; in "ab\" the backslash
            // would use up that quote and leave the string open.
            if (++i + 1 >= text.size()) return false;
        } else if (c == '"' || c < 32 || c == 127) {
            return false;
        }
    }
    return true;
}

// Takes either a literal in square brackets, which must not be empty or hold blanks, brackets or
// backslashes, or a name made of labels separated by dots.
bool IsDomain(std::string_view domain) {
    if (domain.size() >= 2 && domain.front() == '[' && domain.back() == ']') {
        const std::string_view inner = domain.substr(1, domain.size() - 2);
        return !inner.empty() && std::all_of(inner.begin(), inner.end(), [](char c) {
            const auto u = static_cast<unsigned char>(c);
            return u > 32 && u < 127 && c != '[' && c != ']' && c != '\\';
        });
    }
    if (domain.empty() || domain.size() > 253) return false;
    std::size_t start = 0;
    for (;;) {
        const std::size_t dot = domain.find('.', start);
        const std::string_view label = domain.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        // The test for an empty label refuses "a..b", a leading dot and a trailing dot alike, and
        // it comes first because front() and back() need a character.
        if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') return false;
        for (const char c : label) {
            const auto u = static_cast<unsigned char>(c);
            // Underscores and bytes from 0x80 up are allowed besides letters, digits and hyphens,
            // so a domain in UTF-8 passes.
            if (!std::isalnum(u) && c != '-' && c != '_' && u < 0x80) return false;
        }
        if (dot == std::string_view::npos) return true;
        start = dot + 1;
    }
}

}  // namespace

// The split is at the last at sign, because a quoted local part may hold one itself. Without an at
// sign the whole text is checked as a local name, so "bob" is valid, while an empty text and "@x"
// are not.
bool IsValidEnvelopeAddress(std::string_view address) {
    const std::size_t at = address.rfind('@');
    const std::string_view local = address.substr(0, at);
    if (!IsDotAtom(local) && !IsQuotedLocal(local)) return false;
    return at == std::string_view::npos || IsDomain(address.substr(at + 1));
}

// Splits at the last at sign as the check above does, so both see the same domain. A local name
// gives an empty string, which AddMessageId takes as a request for the host's name.
std::string DomainOf(std::string_view address) {
    const std::size_t at = address.rfind('@');
    return at == std::string_view::npos ? std::string() : std::string(address.substr(at + 1));
}

}  // namespace mailer
