/*
 * Moves one whole message per call through sendmsg or recvmsg, gathered from or scattered into
 * several buffers, with a descriptor carried as SCM_RIGHTS control data; both directions retry
 * when a signal interrupts, and no state is kept between calls.
 */
#include "io/DecodeChannel.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kelvane::io {

bool SendMessage(int socket, std::span<const iovec> parts, int fd) {
    msghdr message{};
    message.msg_iov = const_cast<iovec*>(parts.data());
    message.msg_iovlen = parts.size();
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    if (fd >= 0) {
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        cmsghdr* header = CMSG_FIRSTHDR(&message);
        header->cmsg_level = SOL_SOCKET;
        header->cmsg_type = SCM_RIGHTS;
        header->cmsg_len = CMSG_LEN(sizeof(int));
        std::memcpy(CMSG_DATA(header), &fd, sizeof fd);
    }
    ssize_t sent;
    // With MSG_NOSIGNAL a closed peer gives EPIPE, and so false, rather than a SIGPIPE that could
    // end the process.
    do sent = ::sendmsg(socket, &message, MSG_NOSIGNAL);
    while (sent < 0 && errno == EINTR);
    return sent >= 0;
}

ssize_t ReceiveMessage(int socket, std::span<const iovec> parts, int& fd) {
    // Set before anything can fail, so an error also leaves the caller with -1.
    fd = -1;
    msghdr message{};
    message.msg_iov = const_cast<iovec*>(parts.data());
    message.msg_iovlen = parts.size();
    alignas(cmsghdr) char control[CMSG_SPACE(2 * sizeof(int))] = {};
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    ssize_t received;
    // Close-on-exec is set as the descriptor arrives, so a program started meanwhile by another
    // thread cannot inherit it.
    do received = ::recvmsg(socket, &message, MSG_CMSG_CLOEXEC);
    while (received < 0 && errno == EINTR);
    if (received < 0) return -1;
    for (cmsghdr* header = CMSG_FIRSTHDR(&message); header; header = CMSG_NXTHDR(&message, header)) {
        if (header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_RIGHTS) continue;
        // cmsg_len includes the header: two 4-byte descriptors make it CMSG_LEN(0) + 8, and 8 / 4
        // = 2.
        const std::size_t count = (header->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (std::size_t k = 0; k < count; ++k) {
            int received_fd;
            std::memcpy(&received_fd, CMSG_DATA(header) + k * sizeof(int), sizeof received_fd);
            if (fd < 0) fd = received_fd;
            else ::close(received_fd);
        }
    }
    return received;
}

}  // namespace kelvane::io
