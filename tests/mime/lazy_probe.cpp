// Plain texts, plain messages and encoded words must not map GMime; the
// first MIME message must.  Exits 0 when both hold.
#include <cstdio>
#include <fstream>
#include <string>

#include "mime.h"

// A shared library loaded into the process has its path in /proc/self/maps, so finding the name in
// a line there shows that it is mapped at the moment of the call.
static bool Mapped(const char* name) {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line))
        if (line.find(name) != std::string::npos) return true;
    return false;
}

int main() {
    const bool plainOk = mime::DecodeHeaderText("Plain subject") == "Plain subject" &&
                         !mime::BodyTextForQuote("From: a@b\nSubject: x\n\nbody\n").has_value() &&
                         mime::ParseMessage("just a text\n").text == "just a text\n";
    if (!plainOk || Mapped("libgmime") || Mapped("libcorvane-mime-gmime")) {
        std::fprintf(stderr, "plain texts loaded the decoder or came back changed\n");
        return 1;
    }
    // The order of the steps matters: a library once loaded may stay mapped, so the checks for its
    // absence come before the first MIME message. Within the condition, || runs the decoding
    // before the look at the map.
    if (mime::DecodeHeaderText("=?utf-8?q?J=C3=BCrgen?=") != "J\xc3\xbcrgen" || Mapped("libgmime")) {
        std::fprintf(stderr, "encoded word not decoded, or decoded by loading the decoder\n");
        return 1;
    }
    const mime::Message m = mime::ParseMessage("MIME-Version: 1.0\nContent-Type: text/plain; charset=utf-8\n\nb\n");
    if (m.text != "b\n" || !Mapped("libgmime")) {
        std::fprintf(stderr, "MIME message not decoded: %s\n", mime::DecoderError().c_str());
        return 1;
    }
    return 0;
}
