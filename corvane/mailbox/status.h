// Inside the mailbox module: the read state that mbox readers keep in the
// message itself, the "Status:" field ('R' read, 'O' old) and "X-Status:"
// ('A' answered).  Read at indexing, written by the commit into the kept
// messages that the user read or answered (status.cpp).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

class BlockReader;

enum : unsigned { kStatusRead = 1u, kStatusOld = 2u, kStatusAnswered = 4u, kStatusAll = 7u };

// The flags a "Status:" value (`xStatus` false) or an "X-Status:" value sets.
unsigned StatusFlags(std::string_view value, bool xStatus);

// What indexing found, slot i for message i.
extern std::vector<unsigned char> StatusSeen;
void KeepMessageStatus(std::size_t index, unsigned flags);
unsigned SeenStatus(std::size_t index);

// `header` (the message from its separator line up to, not including, the
// empty line that ends its header) with its fields saying `flags` as well
// as what they said before: "Status:" and "X-Status:" rewritten where they
// stand, other letters kept, or added at the header's end in the header's
// own line ends.  Unchanged when they say it already.
std::string StampedHeader(std::string_view header, unsigned flags);

// A whole message (from its separator line) with its header stamped.
std::string StampedMessage(std::string_view message, unsigned flags);

// Reads a message's header from `in`, its separator line up to the empty
// line that ends it (`header`), and that line (`blank`, empty when the
// message reached `end` first): the bytes read are header, then blank.
void ReadHeader(BlockReader& in, long long end, std::string& header, std::string& blank);
