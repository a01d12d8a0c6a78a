// Peak resident memory of a small program as the MIME reader meets its
// first plain text, encoded word and HTML part.  One step a run, so each
// figure is the peak of a fresh process: mime-rss-bench none|plain|word|html
#include <sys/resource.h>

#include <cstdio>
#include <string>

#include "mime.h"

int main(int argc, char** argv) {
    const std::string step = argc > 1 ? argv[1] : "none";
    std::string out;
    if (step == "plain") out = mime::DecodeHeaderText("Plain subject");
    if (step == "word") out = mime::DecodeHeaderText("=?utf-8?q?J=C3=BCrgen?=");
    if (step == "html")
        out = mime::ParseMessage("MIME-Version: 1.0\nContent-Type: text/html\n\n<p>Hello</p>\n").text;
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("%s %ld\n", step.c_str(), usage.ru_maxrss);
    return out.empty() && step != "none" ? 1 : 0;
}
