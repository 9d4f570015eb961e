#pragma once

namespace kelvane::io {

// Keeps the image libraries from writing to stderr: their errors reach the
// caller in the result's message (OpenImageIO's geterror()), and their
// warnings about a file are dropped. Called before any picture is read or
// written; safe to call from any thread, any number of times.
void QuietImageLibraries();

}  // namespace kelvane::io
