#pragma once

// One message over a local sequenced-packet socket, with at most one file
// descriptor riding along: the two ends of the picture decoder's socket use
// nothing else.

#include <sys/types.h>
#include <sys/uio.h>

#include <span>

namespace kelvane::io {

// Sends the parts as one message, with `fd` attached unless it is -1. False
// when the other end is gone or the system refuses.
bool SendMessage(int socket, std::span<const iovec> parts, int fd);

// Receives one message into the parts; `fd` is the descriptor that came with
// it or -1 (a second one is closed). Returns the bytes received, 0 when the
// other end has closed, -1 on an error.
ssize_t ReceiveMessage(int socket, std::span<const iovec> parts, int& fd);

}  // namespace kelvane::io
