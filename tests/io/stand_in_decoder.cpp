// A stand-in for kelvane-decode that answers a request as the case named in
// KELVANE_STAND_IN asks (decoder_test): it says a 300 x 200 RGB picture is
// coming, sends that case's progress words, and then waits to be ended.
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <string>

#include "io/DecodeChannel.h"
#include "io/DecodeProtocol.h"

using namespace kelvane::io;

namespace {

// A descriptor of -1 stands for none attached. The const_cast is there because iovec has only a
// non-const pointer.
void Send(const void* message, std::size_t size, int fd = -1) {
    const std::array<iovec, 1> part = {iovec{const_cast<void*>(message), size}};
    SendMessage(kDecoderSocket, part, fd);
}

void Coming() {
    DecodeReply reply;
    reply.ok = 1;
    reply.width = 300;
    reply.height = 200;
    reply.channels = 3;
    reply.coming = 1;
    Send(&reply, sizeof reply);
}

// The numbers go out unchecked, so that a case can send ones that contradict Coming().
void Progress(std::uint64_t width, std::uint64_t height, std::uint64_t done, int fd = -1) {
    DecodeProgress progress;
    progress.width = width;
    progress.height = height;
    progress.rowsDone = done;
    Send(&progress, sizeof progress, fd);
}

}  // namespace

int main() {
    DecodeRequest request;
    std::string shown(kDecodeTextBytes, '\0');
    const std::array<iovec, 2> parts = {iovec{&request, sizeof request}, iovec{shown.data(), shown.size()}};
    int input = -1;
    // Nothing is sent until a request has arrived; a failed or ended receive exits with 1.
    if (ReceiveMessage(kDecoderSocket, parts, input) <= 0) return 1;
    const char* named = std::getenv("KELVANE_STAND_IN");
    const std::string which = named ? named : "";
    if (which == "before coming") {
        // The numbers are in range; only the missing Coming() makes this case wrong.
        Progress(300, 200, 10);
    } else {
        Coming();
        if (which == "backwards") {
            Progress(300, 200, 50);
            Progress(300, 200, 40);
        } else if (which == "of another size") {
            Progress(301, 200, 10);
        } else if (which == "past the height") {
            // One row more than the 200 announced.
            Progress(300, 200, 201);
        } else if (which == "cut short") {
            const DecodeProgress progress;
            // The message lacks its last 8 bytes.
            Send(&progress, sizeof progress - 8);
        } else if (which == "with a descriptor") {
            // The descriptor received with the request goes back attached to ordinary numbers.
            Progress(300, 200, 10, input);
        } else {  // "then silent"
            // An unset variable or an unlisted name lands here too: the rows reach 200 of 200 and
            // nothing follows.
            Progress(300, 200, 100);
            Progress(300, 200, 200);
        }
    }
    // pause() returns after a handled signal, so the loop keeps the process alive until a signal
    // ends it.
    for (;;) ::pause();
}
