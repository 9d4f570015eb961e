#pragma once

#include <string>

#include "cli/Options.h"
#include "ops/DamageScore.h"
#include "ops/LightScore.h"
#include "ops/SeamScore.h"

namespace kelvane::cli {

// The outcome of one file: an error a user can read ("" when it went well)
// and, for `score`, its figures.
struct FileOutcome {
    std::string error;
    std::filesystem::path file;  // the file the error is about: the input, or the output that could not be written
    ops::SeamScore score;
    double light = 0;                        // the lighting figure (ops/LightScore.h)
    std::optional<ops::DamageScore> damage;  // with --against
    bool ok() const { return error.empty(); }
};

// Reads one input, runs the verb with a generator of its own (seeded afresh
// for this file with --seed, so batch order and --jobs never change a
// result) and writes the output; a failed file leaves no output behind.
FileOutcome ProcessFile(const Request& request, const FileJob& job);

// Runs every file on up to request.jobs threads, reports each failure on
// stderr as it happens and, for `score`, prints the lines in input order.
// Returns the exit status: 0 when every file went well (and, with
// --fail-above, no seam figure is above it), else 1.
int RunBatch(const Request& request);

}  // namespace kelvane::cli
