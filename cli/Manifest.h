#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "cli/Options.h"

namespace kelvane::cli {

// One line of a manifest: one operation over one texture or material set,
// in the form other tools write:
//   {"operation": "speckle", "input": "rock/albedo.png", "with": ["rock/rough.png"],
//    "normal": ["rock/normal.png"], "output": "out/rock", "options": {"reach": "24"}}
// `operation`, `input` and `output` (a folder, made when missing) are
// required; `with` and `normal` make it a material set; `options` are the
// batch tool's long options without their dashes, each value the text one
// would type. Relative paths are relative to the manifest's folder.
struct ManifestJob {
    int line = 0;  // from 1, as editors count
    std::string operation;
    std::vector<std::string> inputs;  // as written: the input, then the with maps, then the normal maps
    std::vector<std::string> roles;   // "input", "with" or "normal", one per input
    std::vector<std::filesystem::path> paths;  // the inputs resolved
    std::string output;               // as written
    std::map<std::string, std::string> options;
    std::string key;                  // the job's own key: its operation, inputs' names and options

    Request request;                      // the planned run, paths resolved
    std::filesystem::path folder;         // the output folder, resolved
    std::vector<std::filesystem::path> outputs;  // the outputs' names in the folder, the input's first
    std::filesystem::path record;         // the job record's name in the folder: NAME.kelvane.json
};

struct Manifest {
    std::vector<ManifestJob> jobs;  // in line order; blank lines hold none
    std::vector<std::string> warnings;  // "line N: ..." for option texts read otherwise than typed
};

// Reads and checks every line before anything runs: the JSON, each key and
// option, the paths (each input must exist), each line's outputs as the
// batch tool plans them, and no two lines writing the same file or one
// reading what another writes. Returns "" or the usage error, naming the
// line (and the key); `code` is the errno when the manifest itself could
// not be read.
std::string ReadManifest(const std::filesystem::path& file, Manifest& manifest, int& code);

// The seed of one job's draws: from the run's seed and the job's key alone,
// so it does not depend on where, with what or in which order it runs.
std::uint64_t JobSeed(std::uint64_t seed, const ManifestJob& job);

}  // namespace kelvane::cli
