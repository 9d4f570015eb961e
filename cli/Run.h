#pragma once

#include <string>
#include <vector>

namespace kelvane::cli {

// Exit statuses a scheduler acts on.
inline constexpr int kExitDone = 0;       // every job done or skipped
inline constexpr int kExitData = 1;       // a job failed for its data: a retry cannot help
inline constexpr int kExitUsage = 2;      // the command line or the manifest is wrong; nothing ran
inline constexpr int kExitTempFail = 75;  // a job failed for a reason a retry may cure (EX_TEMPFAIL)

// kelvane-cli run [OPTIONS] MANIFEST.jsonl: the jobs of a manifest
// (cli/Manifest.h), all of them -j at a time, one line (--index N, or
// --index env from SLURM_ARRAY_TASK_ID or JOB_COMPLETION_INDEX) or a shard
// (--shard I/N: the lines whose number is I modulo N).
//
// Each job's outputs and its record (NAME.kelvane.json: the hashes, sizes
// and times of its inputs, the operation, options, seed and tool version,
// and the hashes and seam figures of its outputs) take their places together
// as one set (io/FileSet.h), the record last. A job whose record matches its
// inputs and options and whose outputs are intact is skipped (--force redoes
// it). With --seed S, each job's draws are seeded from S and the job's own
// key, so its bytes do not depend on the shard, host, -j or order.
// SIGTERM and SIGINT stop the run at once, leaving no staged file, and exit
// 143 and 130. `arguments` is argv as given, "run" second.
int RunManifestCommand(const std::vector<std::string>& arguments);

}  // namespace kelvane::cli
