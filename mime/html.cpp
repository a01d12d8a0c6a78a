// The document is parsed by libxml2's HTML parser (which recovers from the
// tag soup of real mail and resolves entities) and its tree written out as
// text.
#include "backend.h"
#include "html.h"

#include <libxml/HTMLparser.h>
#include <libxml/tree.h>

#include <memory>
#include <string>
#include <vector>

namespace mime {

namespace {

// Callers test node->type first, because libxml2 gives text and comment nodes a name too ("text",
// "comment").
bool Is(const xmlNode* node, const char* name) {
    return xmlStrcasecmp(node->name, reinterpret_cast<const xmlChar*>(name)) == 0;
}

bool IsAny(const xmlNode* node, std::initializer_list<const char*> names) {
    for (const char* name : names)
        if (Is(node, name)) return true;
    return false;
}

// xmlGetProp hands over a copy that must go back through xmlFree. An absent attribute and an empty
// one both give an empty string.
std::string Attribute(const xmlNode* node, const char* name) {
    xmlChar* value = xmlGetProp(node, reinterpret_cast<const xmlChar*>(name));
    if (!value) return {};
    std::string out(reinterpret_cast<const char*>(value));
    xmlFree(value);
    return out;
}

// Collects the text: runs of white space become one blank, and breaks
// between blocks are asked for and given once, before the next text.
class TextWriter {
public:
    // White space is remembered in space_ rather than written, so none lands at a line's start or
    // before a break. A pending break and the prefix wait for a character that really is written,
    // so an empty quote leaves no mark.
    void Text(std::string_view text, bool preformatted) {
        for (const char c : text) {
            if (!preformatted && (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f')) {
                space_ = true;
                continue;
            }
            if (preformatted && c == '\r') continue;
            if (preformatted && c == '\n') {
                Flush();
                out_ += '\n';
                atLineStart_ = true;
                continue;
            }
            // Flush must come before the space_ test: it sets atLineStart_ when a break is
            // written, and so drops the blank left by white space between two blocks.
            Flush();
            if (space_ && !atLineStart_) out_ += ' ';
            space_ = false;
            if (atLineStart_) {
                out_ += prefix_;
                atLineStart_ = false;
            }
            out_ += c;
        }
    }
    // At least n line ends before the next text (1: a new line, 2: a new paragraph).
    void Break(int n) {
        if (n == 0 || out_.empty()) return;
        // The shortest prefix asked for since the last flush wins. At the end of a quote the
        // paragraph inside asks with "> " and the quote itself, after PopPrefix, with "", so the
        // empty line below the quote has no mark. Between two paragraphs of one quote both ask
        // with "> ", and the empty line becomes ">".
        if (breaks_ == 0 || prefix_.size() < breakPrefix_.size()) breakPrefix_ = prefix_;
        if (n > breaks_) breaks_ = n;
        space_ = false;
    }
    void LineBreak() {  // <br>: each one counts
        Flush();
        out_ += '\n';
        atLineStart_ = true;
        space_ = false;
    }
    void PushPrefix(const std::string& p) { prefix_ += p; }
    // n must be the length of what was pushed, 2 for "> ".
    void PopPrefix(std::size_t n) { prefix_.resize(prefix_.size() - n); }
    // A break still pending is dropped here. The text is moved out, so this is the writer's last
    // call.
    std::string Finish() {
        while (!out_.empty() && (out_.back() == ' ' || out_.back() == '\n')) out_.pop_back();
        if (!out_.empty()) out_ += '\n';
        return std::move(out_);
    }

private:
    void Flush() {
        if (breaks_ == 0) return;
        // Line ends already written count towards the break: after "a" a break of 2 adds two,
        // after "a" and a <br> it adds one. The line end at i == 0 closes the current line; a
        // later one makes an empty line.
        int have = 0;
        for (auto it = out_.rbegin(); it != out_.rend() && *it == '\n'; ++it) ++have;
        for (int i = have; i < breaks_; ++i) {
            if (i > 0) out_ += TrimmedPrefix();  // an empty line inside a quote keeps its mark
            out_ += '\n';
        }
        atLineStart_ = true;
        breaks_ = 0;
    }
    std::string TrimmedPrefix() const {
        std::string p = breakPrefix_;
        while (!p.empty() && p.back() == ' ') p.pop_back();
        return p;
    }

    std::string out_;
    std::string prefix_;
    std::string breakPrefix_;  // the mark of the lines where the pending break was asked for
    int breaks_ = 0;
    bool space_ = false;
    bool atLineStart_ = true;
};

struct Walk {
    TextWriter writer;
    int preformatted = 0;
    std::vector<int> listCounters;  // per open list: 0 for <ul>, else the next number of <ol>

    // Elements nested deeper than this are written as their text alone,
    // walked without recursion: mail can nest them without end.
    static constexpr int kDeepest = 200;
    int depth = 0;

    void Children(const xmlNode* node) {
        // From kDeepest nested calls on, DeepText takes the whole subtree, which bounds the stack.
        if (depth >= kDeepest) {
            DeepText(node);
            return;
        }
        ++depth;
        for (const xmlNode* child = node->children; child; child = child->next) Node(child);
        --depth;
    }

    static bool Hidden(const xmlNode* node) {
        return node->type == XML_ELEMENT_NODE &&
               IsAny(node, {"head", "script", "style", "title", "template", "noscript", "object", "iframe"});
    }

    // Walks in document order along the tree's own links: down to the first child, else to the
    // next sibling, else up until a parent has one. Coming back to top ends the walk. Block
    // breaks, list marks and link addresses are not written at this depth, but <br> and the
    // preformatted state still count.
    void DeepText(const xmlNode* top) {
        const xmlNode* node = top->children;
        while (node) {
            if (node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE) {
                if (node->content) writer.Text(reinterpret_cast<const char*>(node->content), preformatted > 0);
            } else if (node->type == XML_ELEMENT_NODE && Is(node, "br")) {
                writer.LineBreak();
            } else if (node->type == XML_ELEMENT_NODE && !Hidden(node) && node->children) {
                node = node->children;
                continue;
            }
            while (node != top && !node->next) node = node->parent;
            node = node == top ? nullptr : node->next;
        }
    }

    void Node(const xmlNode* node) {
        if (node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE) {
            if (node->content) writer.Text(reinterpret_cast<const char*>(node->content), preformatted > 0);
            return;
        }
        // Comments and the doctype end here; the document node passes, since HtmlToText starts
        // from it.
        if (node->type != XML_ELEMENT_NODE) {
            if (node->type == XML_DOCUMENT_NODE || node->type == XML_HTML_DOCUMENT_NODE) Children(node);
            return;
        }
        if (Hidden(node)) return;
        if (Is(node, "br")) {
            writer.LineBreak();
            return;
        }
        if (Is(node, "hr")) {
            writer.Break(1);
            writer.Text("----------------------------------------", false);
            writer.Break(1);
            return;
        }
        if (Is(node, "img")) {
            const std::string alt = Attribute(node, "alt");
            if (!alt.empty()) writer.Text("[" + alt + "]", false);
            return;
        }
        if (Is(node, "a")) {
            Link(node);
            return;
        }
        if (Is(node, "li")) {
            ListItem(node);
            return;
        }
        if (IsAny(node, {"ul", "ol", "menu", "dir"})) {
            // An outermost list is set off by an empty line, a nested one by a new line. The test
            // runs before the push here and after the pop below, so both ends see the nesting
            // outside this list.
            writer.Break(listCounters.empty() ? 2 : 1);
            listCounters.push_back(Is(node, "ol") ? 1 : 0);
            Children(node);
            listCounters.pop_back();
            writer.Break(listCounters.empty() ? 2 : 1);
            return;
        }
        if (Is(node, "blockquote")) {
            writer.Break(2);
            writer.PushPrefix("> ");
            Children(node);
            writer.PopPrefix(2);
            writer.Break(2);
            return;
        }
        if (Is(node, "pre")) {
            writer.Break(2);
            ++preformatted;
            Children(node);
            --preformatted;
            writer.Break(2);
            return;
        }
        if (IsAny(node, {"td", "th"})) {
            // These blanks merge with their neighbours: a row with the cells "a" and "b" reads "a
            // b".
            writer.Text(" ", false);
            Children(node);
            writer.Text(" ", false);
            return;
        }
        // Other elements, inline ones among them, get 0, which Break ignores, so their text runs
        // on. Neighbouring requests merge into the largest: </p> and <p> ask for 2 each and
        // together give one empty line.
        const int breaks = IsAny(node, {"p", "h1", "h2", "h3", "h4", "h5", "h6", "table", "dl", "address",
                                        "figure", "fieldset", "form", "center"})
                               ? 2
                           : IsAny(node, {"div", "tr", "dt", "dd", "section", "article", "header", "footer",
                                          "nav", "aside", "main", "caption", "figcaption", "body", "html",
                                          "tbody", "thead", "tfoot", "legend", "details", "summary"})
                               ? 1
                               : 0;
        writer.Break(breaks);
        Children(node);
        writer.Break(breaks);
    }

    void ListItem(const xmlNode* node) {
        writer.Break(1);
        std::string mark = "* ";
        // The number is taken, then raised, so an <ol> gives "1. ", "2. "; an <li> outside a list
        // gets "* ".
        if (!listCounters.empty() && listCounters.back() > 0) mark = std::to_string(listCounters.back()++) + ". ";
        const std::string indent(2 * (listCounters.empty() ? 0 : listCounters.size() - 1), ' ');
        writer.Text(indent + mark, true);  // kept as written: the blank after the mark
        Children(node);
        writer.Break(1);
    }

    // The link's text, then its address when the text does not already say it.
    void Link(const xmlNode* node) {
        Children(node);
        std::string href = Attribute(node, "href");
        if (href.empty() || href[0] == '#' || href.starts_with("javascript:")) return;
        std::string shown = href;
        if (shown.starts_with("mailto:")) shown.erase(0, 7);
        // The comparison uses the content in the tree, not what the writer produced. A mailto link
        // whose text is the bare address is thus not given twice, while a link around just an
        // image has no text and gets its address.
        xmlChar* content = xmlNodeGetContent(node);
        std::string text = content ? reinterpret_cast<const char*>(content) : "";
        if (content) xmlFree(content);
        const auto trim = [](std::string s) {
            const auto b = s.find_first_not_of(" \t\r\n");
            if (b == std::string::npos) return std::string();
            return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
        };
        text = trim(text);
        if (text == shown || text == href) return;
        writer.Text(" <" + shown + ">", false);
    }
};

}  // namespace

std::string HtmlToText(std::string_view html) {
    if (html.empty()) return {};
    // HUGE: without it the parser drops everything below 256 levels of
    // elements, and everything after them.
    const int options = HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET |
                        HTML_PARSE_NOIMPLIED | XML_PARSE_HUGE;
    std::unique_ptr<xmlDoc, decltype(&xmlFreeDoc)> doc(
        htmlReadMemory(html.data(), static_cast<int>(html.size()), nullptr, "UTF-8", options), &xmlFreeDoc);
    if (!doc) return {};
    Walk walk;
    // xmlDoc begins with the same fields as xmlNode (type, name, children), which makes this cast
    // work. Starting at the document also covers the several top-level nodes a fragment can have
    // under HTML_PARSE_NOIMPLIED.
    walk.Node(reinterpret_cast<const xmlNode*>(doc.get()));
    return walk.writer.Finish();
}

}  // namespace mime

// C linkage and default visibility let the function be looked up by its plain name. html is read
// by size and needs no final NUL; text must point to a string, whose content is replaced.
extern "C" __attribute__((visibility("default"))) void corvane_mime_html_to_text(const char* html, std::size_t size,
                                                                                std::string* text) {
    *text = mime::HtmlToText(std::string_view(html, size));
}
