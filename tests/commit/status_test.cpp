// The read state in the messages' headers: what the commit writes into a
// header, and what indexing reads from one.
#include <gtest/gtest.h>

#include <string>

#include "status.h"

namespace {

TEST(StatusStamp, HeadersSayTheReadStateOnceAndKeepTheirOtherFields) {
    const unsigned read = kStatusRead | kStatusOld;
    const unsigned answered = read | kStatusAnswered;
    struct Case {
        const char* header;
        unsigned flags;
        const char* want;
    };
    const Case cases[] = {
        // Added at the header's end.
        {"From a Mon Jan 13 10:20:30 1992\nSubject: x\n", read, "From a Mon Jan 13 10:20:30 1992\nSubject: x\nStatus: RO\n"},
        {"From a Mon Jan 13 10:20:30 1992\nSubject: x\n", answered,
         "From a Mon Jan 13 10:20:30 1992\nSubject: x\nStatus: RO\nX-Status: A\n"},
        // Rewritten where they stand, their other letters kept.
        {"From a Mon Jan 13 10:20:30 1992\nStatus: O\nSubject: x\n", read,
         "From a Mon Jan 13 10:20:30 1992\nStatus: RO\nSubject: x\n"},
        {"From a Mon Jan 13 10:20:30 1992\nstatus: U\nX-Status: F\n", answered,
         "From a Mon Jan 13 10:20:30 1992\nstatus: ROU\nX-Status: AF\n"},
        // Already said: nothing moves.
        {"From a Mon Jan 13 10:20:30 1992\nStatus: RO\nX-Status: A\n", answered,
         "From a Mon Jan 13 10:20:30 1992\nStatus: RO\nX-Status: A\n"},
        // The header's own line ends; a field that only looks alike stays.
        {"From a Mon Jan 13 10:20:30 1992\r\nX-Statusbar: 1\r\n", read,
         "From a Mon Jan 13 10:20:30 1992\r\nX-Statusbar: 1\r\nStatus: RO\r\n"},
        // A separator line is no field, whatever it says.
        {"From Status: Mon Jan 13 10:20:30 1992\n", read, "From Status: Mon Jan 13 10:20:30 1992\nStatus: RO\n"},
        // Text in front of the first message is not a header.
        {"Some text\n", read, "Some text\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(StampedHeader(c.header, c.flags), c.want) << c.header;

    EXPECT_EQ(StampedMessage("Preface\n\nFrom a Mon Jan 13 10:20:30 1992\nSubject: x\n\nbody\n\nmore\n", read),
              "Preface\n\nFrom a Mon Jan 13 10:20:30 1992\nSubject: x\nStatus: RO\n\nbody\n\nmore\n");
}

TEST(StatusStamp, FlagsOfTheFields) {
    EXPECT_EQ(StatusFlags(" RO\n", false), kStatusRead | kStatusOld);
    EXPECT_EQ(StatusFlags(" O\n", false), kStatusOld);
    EXPECT_EQ(StatusFlags(" A\n", false), 0u);  // A belongs to X-Status
    EXPECT_EQ(StatusFlags(" AF\n", true), kStatusAnswered);
    EXPECT_EQ(StatusFlags(" R\n", true), 0u);
}

}  // namespace
