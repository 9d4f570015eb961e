/*
 * Runs the jobs of a manifest in parallel and turns their outcomes into messages, report lines and
 * an exit status. RunManifestCommand reads the options, starts the signal watcher, loads the
 * manifest, selects lines and hands each job to one shared Runner. Runner::Run describes the job
 * by its options and the hashes of its inputs, skips it when the record beside its outputs still
 * matches, and otherwise writes outputs and record to staged paths and commits them as one set.
 * Workers and the signal watcher share a Ledger, whose mutex has to be held when a report line is
 * written. Failures carry a flag that separates those a retry may cure from those in the data, and
 * the exit status rests on it.
 */
#include "cli/Run.h"

#include <QCommandLineParser>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <system_error>
#include <thread>
#include <xxhash.h>

#include <csignal>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "cli/Arguments.h"
#include "cli/Batch.h"
#include "cli/Manifest.h"
#include "cli/Material.h"
#include "core/Numbers.h"
#include "core/Parallel.h"
#include "core/SafeWrite.h"
#include "io/FileSet.h"

namespace kelvane::cli {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Goes into each job's description, so a record written under another version string no longer
// matches and the job is done again.
constexpr std::string_view kTool = "kelvane-cli " KELVANE_VERSION;

// The reasons a retry may cure: the disk, the memory, a file busy, locked
// or gone for a moment.
constexpr int kPassingErrors[] = {ENOSPC, EDQUOT, EIO, ENOMEM, EAGAIN, EBUSY, ETXTBSY, ESTALE,
                                  EMFILE, ENFILE, ETIMEDOUT, ENOLCK, EINTR};

// A code of 0, meaning no system error, is not in the list and so counts as not passing.
bool Passing(int code) { return std::find(std::begin(kPassingErrors), std::end(kPassingErrors), code) != std::end(kPassingErrors); }

// For failures that reach the caller only as text: the reason is searched for the system's wording
// of each passing error. "cannot write a.png: No space left on device" matches through ENOSPC.
bool PassingText(const std::string& reason) {
    // This wording differs from the system's text for ENOMEM, so the loop below would not find it.
    if (reason.find("not enough memory") != std::string::npos) return true;
    for (const int code : kPassingErrors)
        if (reason.find(std::strerror(code)) != std::string::npos) return true;
    return false;
}

// The line is built first and written with a single call, so that messages from several workers do
// not mix within a line.
void Print(const std::string& line) {
    const std::string text = "kelvane-cli: " + line + "\n";
    std::fwrite(text.data(), 1, text.size(), stderr);
}

// Gives compact JSON on one line. With the replace handler, bytes that are not valid UTF-8, which
// a file name may hold, become the replacement character; the default handler would throw.
std::string Dump(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

// A file's size, modification time and content hash (XXH3, 128 bits).
struct FileFacts {
    std::uintmax_t bytes = 0;
    std::int64_t modified = 0;  // nanoseconds since 1970
    std::string hash;
    // The errno of a failed open, stat or read, 0 on success. The other fields may be partly
    // filled when it is set, so callers test it first.
    int error = 0;
};

// Size, time and content come from one descriptor, so they describe the same file even if the path
// is replaced meanwhile. A folder can be opened this way but fails at the first read, which also
// lands in error.
FileFacts Facts(const fs::path& path) {
    FileFacts facts;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0) {
        // Saved before close, which may change errno.
        facts.error = errno;
        if (fd >= 0) ::close(fd);
        return facts;
    }
    facts.bytes = static_cast<std::uintmax_t>(st.st_size);
    // Seconds and nanoseconds joined in one integer: 2 s and 5 ns give 2000000005. The product
    // needs 64 bits, hence the cast before it.
    facts.modified = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    XXH3_state_t* state = XXH3_createState();
    XXH3_128bits_reset(state);
    std::vector<char> buffer(1 << 20);
    for (;;) {
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        // A read interrupted by a signal has taken nothing, so it is repeated; 0 means the end of
        // the file and leaves the loop with error still 0.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) facts.error = errno;
        if (n <= 0) break;
        XXH3_128bits_update(state, buffer.data(), static_cast<std::size_t>(n));
    }
    const XXH128_hash_t hash = XXH3_128bits_digest(state);
    XXH3_freeState(state);
    ::close(fd);
    // Two halves of 16 hexadecimal digits and the terminator need 33 bytes. Zero padding keeps the
    // text at a fixed length, so equal hashes give equal texts.
    char text[40];
    std::snprintf(text, sizeof text, "%016llx%016llx", static_cast<unsigned long long>(hash.high64),
                  static_cast<unsigned long long>(hash.low64));
    facts.hash = text;
    return facts;
}

// Filled once by RunManifestCommand before the workers start and only read afterwards, so they
// share it without a lock.
struct RunOptions {
    fs::path manifest;
    std::optional<std::uint64_t> seed;
    bool force = false;
    bool quiet = false;
    // Jobs at once, not threads within a job; RunManifestCommand works out the latter from it.
    int jobs = 1;
};

struct OutputFacts {
    std::string shown;  // the output folder as written, and the name
    // Kept in the same form whether the job just ran or was skipped, so the report can quote the
    // seam figures of a skipped job without computing them again.
    json record;        // name, bytes, hash, seam figures
};

// Starts out as Failed, so an outcome counts as a success only where Run sets another status.
struct JobOutcome {
    enum class Status { Done, Skipped, Failed } status = Status::Failed;
    std::string reason;
    bool passing = false;  // failed for a reason a retry may cure
    std::vector<OutputFacts> outputs;
    double seconds = 0;
};

JobOutcome Failed(std::string reason, bool passing) {
    JobOutcome outcome;
    outcome.reason = std::move(reason);
    outcome.passing = passing;
    return outcome;
}

// The search resumes after the inserted text, so a replacement that itself contains the searched
// text cannot loop forever: "a" to "aa" turns "aba" into "aabaa". An empty search text leaves
// everything as it is.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); !from.empty() && at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// Holds no state of its own beyond the options, so one instance serves all workers at once. It
// keeps a reference, so the options must outlive it.
class Runner {
public:
    explicit Runner(const RunOptions& options) : options_(options) {}

    // What the record says of a job besides its outputs: when it equals the
    // job as it stands, the outputs listed are what it would write again.
    json Description(const ManifestJob& job, std::string& failure, bool& passing) const {
        // The seed recorded is the one given for the run, not the one derived for the job. Without
        // --seed it is null, and two unseeded runs therefore match: the second skips the job
        // rather than drawing afresh.
        json d = {{"tool", kTool}, {"operation", job.operation}, {"options", job.options}};
        d["seed"] = options_.seed ? json(*options_.seed) : json(nullptr);
        d["inputs"] = json::array();
        // The lists inputs, paths and roles run in parallel: inputs holds the name for messages
        // and the record, paths the file to open. Because the modification time is recorded too,
        // touching an input without changing it is enough to have the job redone.
        for (std::size_t i = 0; i < job.inputs.size(); ++i) {
            const FileFacts facts = Facts(job.paths[i]);
            if (facts.error) {
                failure = job.inputs[i] + ": " + std::strerror(facts.error);
                passing = facts.error == ENOENT || Passing(facts.error);  // gone since the manifest was read
                return {};
            }
            d["inputs"].push_back({{"file", job.inputs[i]}, {"role", job.roles[i]}, {"bytes", facts.bytes},
                                   {"modified", facts.modified}, {"xxh3", facts.hash}});
        }
        return d;
    }

    // Uses the output folder as the manifest gives it, while file access goes through job.folder.
    // Inside the class this name hides the free function, so that one is called as cli::Shown.
    std::string Shown(const ManifestJob& job, const fs::path& name) const {
        return (fs::path(job.output) / name).string();
    }

    // The outputs of a finished job, when its record matches and every
    // output is as the record says.
    std::optional<std::vector<OutputFacts>> Intact(const ManifestJob& job, const json& description) const {
        std::ifstream in(job.folder / job.record, std::ios::binary);
        if (!in) return std::nullopt;
        // With exceptions turned off, a damaged or truncated record yields a discarded value, and
        // the job is run again instead of failing.
        const json record = json::parse(in, nullptr, false);
        if (record.is_discarded() || !record.is_object() || record.value("job", json()) != description)
            return std::nullopt;
        const json outputs = record.value("outputs", json());
        // The count and, below, the order of names must equal the job's own, since entries are
        // compared by position.
        if (!outputs.is_array() || outputs.size() != job.outputs.size()) return std::nullopt;
        std::vector<OutputFacts> facts;
        for (std::size_t i = 0; i < job.outputs.size(); ++i) {
            const json& o = outputs[i];
            if (!o.is_object() || o.value("file", std::string()) != job.outputs[i].string()) return std::nullopt;
            // Outputs are read and hashed in full, so an edited file is noticed even when its size
            // is unchanged. Their modification time is not compared, so a copied or touched output
            // still counts as intact.
            const FileFacts now = Facts(job.folder / job.outputs[i]);
            if (now.error || now.hash != o.value("xxh3", std::string()) || now.bytes != o.value("bytes", 0ull))
                return std::nullopt;
            facts.push_back({Shown(job, job.outputs[i]), o});
        }
        return facts;
    }

    // Takes one job from its folder to the commit. Outputs are directed to staged paths until
    // then, so a return on failure comes before the new set takes its place. `threads` is this
    // job's share of the cores.
    JobOutcome Run(const ManifestJob& job, unsigned threads) {
        std::error_code ec;
        fs::create_directories(job.folder, ec);
        if (ec) return Failed("cannot make the folder " + job.output + ": " + ec.message(), Passing(ec.value()));
        // Comes before the record is looked at, so that Intact judges the folder as recovery
        // leaves it.
        if (const io::SetResult recovered = io::RecoverSets(job.folder); !recovered.ok())
            return Failed(recovered.error, Passing(recovered.code));

        std::string failure;
        bool passing = false;
        // Needed even with --force, which skips only the comparison: the same description goes
        // into the new record.
        const json description = Description(job, failure, passing);
        if (!failure.empty()) return Failed(failure, passing);
        if (!options_.force)
            if (auto outputs = Intact(job, description)) {
                JobOutcome skipped;
                skipped.status = JobOutcome::Status::Skipped;
                skipped.outputs = std::move(*outputs);
                return skipped;
            }

        io::FileSet set(job.folder);
        if (!set.ok()) return Failed(set.state().error, Passing(set.state().code));
        std::vector<fs::path> staged;
        // Keeps the order of job.outputs; the steps below pair staged[i] with job.outputs[i] by
        // index.
        for (const fs::path& name : job.outputs) staged.push_back(set.Stage(name));
        const fs::path stagedRecord = set.Stage(job.record);

        Request request = job.request;
        // Derived from the run's seed and the job, not from the worker or the order of execution,
        // so running a line alone or in a shard passes the same seed as a full run.
        request.seed = options_.seed ? std::optional(JobSeed(*options_.seed, job)) : std::nullopt;
        request.jobs = static_cast<int>(threads);
        request.quiet = true;
        request.files.front().output = staged.front();
        // The guide's output comes first, so companions are shifted by one: with outputs guide,
        // rough, normal, companion 0 writes to staged[1] and companion 1 to staged[2].
        for (std::size_t i = 0; i < request.companions.size(); ++i) request.companions[i].output = staged[i + 1];
        // Messages name the outputs, not where they wait.
        auto named = [&](std::string text) {
            for (std::size_t i = 0; i < staged.size(); ++i)
                text = Replaced(std::move(text), cli::Shown(staged[i]), cli::Shown(job.folder / job.outputs[i]));
            return text;
        };
        const std::string prefix = "line " + std::to_string(job.line) + ": ";
        if (request.companions.empty()) {
            const FileOutcome outcome = ProcessFile(request, request.files.front());
            failure = named(outcome.error);
        } else {
            // Warnings are printed at once under the manifest line's number and do not fail the
            // job. Any other line is taken as a failure, and the first one is kept as the reason.
            RunMaterial(request, [&](const std::string& line, bool warning) {
                if (warning) Print(prefix + line);
                else if (failure.empty()) failure = named(line);
            });
        }
        if (!failure.empty()) return Failed(failure, Retryable(job, failure));

        static const Verb* const score = FindVerb("score");
        // A second request with default settings and no output path, used to measure the seams of
        // the files just written.
        Request scoring;
        scoring.verb = score;
        json outputs = json::array();
        JobOutcome done;
        for (std::size_t i = 0; i < staged.size(); ++i) {
            // Taken from the staged file, before the commit, because the record that holds these
            // hashes must be committed along with the outputs.
            const FileFacts facts = Facts(staged[i]);
            if (facts.error) return Failed(named(cli::Shown(staged[i])) + ": " + std::strerror(facts.error), Passing(facts.error));
            const FileOutcome scored = ProcessFile(scoring, {staged[i], {}});
            json o = {{"file", job.outputs[i].string()}, {"bytes", facts.bytes}, {"xxh3", facts.hash}};
            o["vertical"] = scored.score.Vertical;
            o["horizontal"] = scored.score.Horizontal;
            outputs.push_back(o);
            done.outputs.push_back({Shown(job, job.outputs[i]), o});
        }
        const std::string record = Dump(json{{"job", description}, {"outputs", outputs}}) + "\n";
        // Written last among the staged files, since it lists the size, hash and scores of all the
        // others.
        if (const std::string error = ReplaceFile(stagedRecord, std::as_bytes(std::span(record.data(), record.size())));
            !error.empty())
            return Failed("cannot write " + Shown(job, job.record) + ": " + error, Retryable(job, error));
        if (const io::SetResult committed = set.Commit(); !committed.ok())
            return Failed(committed.error, Passing(committed.code));
        // Set only after the commit has succeeded; until then `done` still says Failed.
        done.status = JobOutcome::Status::Done;
        return done;
    }

    // Whether a failure may pass: its reason names such an error, an input
    // has gone since the manifest was read, or the output's disk is full.
    bool Retryable(const ManifestJob& job, const std::string& reason) const {
        if (PassingText(reason)) return true;
        // An input missing now was probably moved or unmounted during the run, whatever the
        // message says, so the job is worth another try.
        for (const CompanionJob& map : job.request.companions)
            if (!fs::exists(map.input)) return true;
        if (!fs::exists(job.request.files.front().input)) return true;
        // Catches a full disk that the message does not name. Either count at zero is enough:
        // blocks available to ordinary users, or free inodes, without which no new file can be
        // made.
        struct statvfs disk {};
        return ::statvfs(job.folder.c_str(), &disk) == 0 && (disk.f_bavail == 0 || disk.f_favail == 0);
    }

private:
    const RunOptions& options_;
};

// The report (--report) and the jobs in flight, shared with the signal watcher.
struct Ledger {
    // Line does not take it: callers hold it already, and locking it twice in one thread is not
    // allowed.
    std::mutex mutex;
    std::FILE* report = nullptr;
    std::set<int> running;  // the lines of the jobs in flight

    void Line(const nlohmann::ordered_json& line) {
        // Without --report there is no file and the call does nothing, so callers need not check.
        if (!report) return;
        const std::string text = line.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
        std::fwrite(text.data(), 1, text.size(), report);
        // Each line is flushed at once, so that finished jobs can be read during the run and
        // survive the watcher's _exit, which does not flush stdio buffers.
        std::fflush(report);
    }
};

// The ordered type keeps the keys in the order they are added here.
nlohmann::ordered_json ReportLine(int line, const JobOutcome& o) {
    // Indexed by the value of Status, so the order must follow the enum.
    static constexpr const char* kStatus[] = {"done", "skipped", "failed"};
    nlohmann::ordered_json l = {{"line", line}, {"status", kStatus[static_cast<int>(o.status)]}, {"reason", o.reason}};
    if (o.status == JobOutcome::Status::Failed) l["retryable"] = o.passing;
    l["outputs"] = nlohmann::ordered_json::array();
    // Rounded to milliseconds: 1.23456 becomes 1235 / 1000 = 1.235.
    l["seconds"] = std::round(o.seconds * 1000) / 1000;
    l["scores"] = nlohmann::ordered_json::array();
    for (const OutputFacts& f : o.outputs) {
        l["outputs"].push_back(f.shown);
        // A figure the record lacks is reported as null instead of throwing.
        l["scores"].push_back({{"file", f.shown}, {"vertical", f.record.value("vertical", json())},
                               {"horizontal", f.record.value("horizontal", json())}});
    }
    return l;
}

// Waits for SIGTERM or SIGINT (blocked in every thread) and ends the run at
// once: nothing staged is left, no set commits afterwards, the jobs in flight
// are reported stopped. 128 + the signal, as a shell reports it.
void WatchSignals(Ledger& ledger) {
    sigset_t stopping;
    sigemptyset(&stopping);
    sigaddset(&stopping, SIGTERM);
    sigaddset(&stopping, SIGINT);
    // Threads inherit the mask of the thread that starts them, so this must run before any worker
    // exists. Otherwise a worker could receive the signal and the default action would end the
    // process without the steps below.
    pthread_sigmask(SIG_BLOCK, &stopping, nullptr);
    // The thread is detached and outlives this function, so the signal set is copied, while the
    // ledger is held by reference and must live as long as the process.
    std::thread([&ledger, stopping] {
        int signal = 0;
        while (sigwait(&stopping, &signal) != 0) {
        }
        // Comes before the report lines, so that a job is not committed after being reported as
        // stopped.
        io::StopAllSets();
        {
            std::lock_guard lock(ledger.mutex);
            const std::string reason = signal == SIGTERM ? "stopped by SIGTERM" : "stopped by SIGINT";
            for (const int line : ledger.running)
                ledger.Line({{"line", line}, {"status", "failed"}, {"reason", reason}, {"retryable", true},
                             {"outputs", nlohmann::ordered_json::array()}});
        }
        std::fflush(stderr);
        ::_exit(128 + signal);
    }).detach();
}

// The parser's own descriptions are left empty, so an option added there must be described here by
// hand.
QString RunHelp() {
    return QStringLiteral(
        "Usage: kelvane-cli run [OPTIONS] MANIFEST.jsonl\n"
        "Runs the jobs of a manifest, one JSON object a line:\n"
        "  {\"operation\": \"speckle\", \"input\": \"rock/albedo.png\", \"with\": [\"rock/rough.png\"],\n"
        "   \"normal\": [\"rock/normal.png\"], \"output\": \"out/rock\", \"options\": {\"reach\": \"24\"}}\n"
        "operation, input and output (a folder, made when missing) are required;\n"
        "with and normal make a material set; options are the operation's long\n"
        "options without their dashes, each value the text one would type. Paths\n"
        "are relative to the manifest's folder. Lines are numbered from 1.\n"
        "\n"
        "Beside its outputs each job writes NAME.kelvane.json, its record; a job\n"
        "whose record matches its inputs and options and whose outputs are intact\n"
        "is skipped. A job's outputs and record take their places together.\n"
        "\n"
        "Options:\n"
        "  --index N      run line N alone; --index env takes N from\n"
        "                 SLURM_ARRAY_TASK_ID, or JOB_COMPLETION_INDEX + 1\n"
        "  --shard I/N    run the lines whose number is I modulo N (0 <= I < N)\n"
        "  --seed S       seed each job's draws from S and the job's own key\n"
        "  -j, --jobs N   jobs at once (default: the number of cores)\n"
        "  --force        redo the jobs that would be skipped\n"
        "  --report FILE  one JSON line per job: line, status, reason, outputs,\n"
        "                 seconds, scores\n"
        "  -q, --quiet    no summary line\n"
        "\n"
        "Exit status: 0 every job done or skipped; 1 a job failed for its data;\n"
        "2 usage error; 75 a job failed for a reason a retry may cure (no space,\n"
        "an I/O error, out of memory, a file locked or gone) and none for its\n"
        "data; 143 and 130 stopped by SIGTERM and SIGINT.\n");
}

// Which lines to run: "" or the usage error.
std::string Select(const QCommandLineParser& parser, const Manifest& manifest, std::vector<const ManifestJob*>& jobs) {
    // Without either option the defaults further down, part 0 of 1, select every job.
    const bool index = parser.isSet(QStringLiteral("index")), shard = parser.isSet(QStringLiteral("shard"));
    if (index && shard) return "--index and --shard do not go together";
    if (index) {
        std::string text = parser.value(QStringLiteral("index")).toStdString();
        long long offset = 0;
        if (text == "env") {
            // A variable that is set but empty counts as not set. When both hold a value, the
            // Slurm one wins.
            if (const char* slurm = std::getenv("SLURM_ARRAY_TASK_ID"); slurm && *slurm) {
                text = slurm;
            } else if (const char* k8s = std::getenv("JOB_COMPLETION_INDEX"); k8s && *k8s) {
                text = k8s;
                offset = 1;  // Kubernetes counts its indexes from 0
            } else {
                return "--index env: neither SLURM_ARRAY_TASK_ID nor JOB_COMPLETION_INDEX is set";
            }
        }
        const std::optional<std::uint64_t> n = ReadWholeNumber(text, std::numeric_limits<long long>::max() - 1);
        const long long line = n ? static_cast<long long>(*n) + offset : 0;
        if (line < 1) return "--index takes a line number from 1 (or env), not \"" + text + "\"";
        for (const ManifestJob& job : manifest.jobs)
            if (job.line == line) jobs.push_back(&job);
        if (jobs.empty()) return "line " + std::to_string(line) + " of the manifest holds no job";
        return {};
    }
    std::uint64_t part = 0, parts = 1;
    if (shard) {
        const std::string text = parser.value(QStringLiteral("shard")).toStdString();
        const std::size_t slash = text.find('/');
        const std::string_view whole(text);
        const std::optional<std::uint64_t> i = ReadWholeNumber(whole.substr(0, slash));
        const std::optional<std::uint64_t> n =
            slash == std::string::npos ? std::nullopt : ReadWholeNumber(whole.substr(slash + 1));
        if (!i || !n || *i >= *n) return "--shard takes I/N with 0 <= I < N, not \"" + text + "\"";
        part = *i;
        parts = *n;
    }
    for (const ManifestJob& job : manifest.jobs)
        if (static_cast<std::uint64_t>(job.line) % parts == part) jobs.push_back(&job);
    return {};
}

int Usage(const std::string& message) {
    std::fprintf(stderr, "kelvane-cli: run: %s\nTry 'kelvane-cli run --help'.\n", message.c_str());
    return kExitUsage;
}

}  // namespace

// Expects the program's name first and the command second, so `raw` must hold at least two
// entries. The name stays, because the parser skips the first argument.
int RunManifestCommand(const std::vector<std::string>& raw) {
    std::vector<std::string> arguments = raw;
    arguments.erase(arguments.begin() + 1);  // "run"
    QCommandLineParser parser;
    parser.addOptions({
        {"index", "", "n"},
        {"shard", "", "i/n"},
        {"seed", "", "s"},
        {{"j", "jobs"}, "", "n"},
        {"force", ""},
        {"report", "", "file"},
        {{"q", "quiet"}, ""},
        {{"h", "help"}, ""},
    });
    parser.addPositionalArgument(QStringLiteral("manifest"), {});
    // parse, unlike process, returns on a mistake instead of ending the program, so the error gets
    // this command's own wording and exit status.
    if (!parser.parse(ArgumentsToText(arguments))) return Usage(parser.errorText().toStdString());
    // Tested before the manifest is required, so --help works alone.
    if (parser.isSet(QStringLiteral("help"))) {
        std::fputs(RunHelp().toLocal8Bit().constData(), stdout);
        return kExitDone;
    }
    const QStringList positional = parser.positionalArguments();
    if (positional.size() != 1) return Usage(positional.empty() ? "no manifest given" : "one manifest at a time");

    RunOptions options;
    options.manifest = PathOfArgument(positional.front());
    options.force = parser.isSet(QStringLiteral("force"));
    options.quiet = parser.isSet(QStringLiteral("quiet"));
    if (parser.isSet(QStringLiteral("seed"))) {
        const QString value = parser.value(QStringLiteral("seed"));
        const std::optional<std::uint64_t> seed = ReadWholeNumber(value.toStdString());
        if (!seed) return Usage("--seed takes a whole number from 0, not \"" + value.toStdString() + "\"");
        options.seed = *seed;
    }
    options.jobs = static_cast<int>(AvailableCores());
    if (parser.isSet(QStringLiteral("jobs"))) {
        const QString value = parser.value(QStringLiteral("jobs"));
        // The bound keeps the value within int for the cast below.
        const std::optional<std::uint64_t> jobs = ReadWholeNumber(value.toStdString(), std::numeric_limits<int>::max());
        if (!jobs || *jobs < 1) return Usage("--jobs takes a whole number from 1, not \"" + value.toStdString() + "\"");
        options.jobs = static_cast<int>(*jobs);
    }

    static Ledger ledger;  // the watcher may outlive this call
    // Comes before the manifest is read, so a signal during a long read is handled too, and before
    // the worker threads are started.
    WatchSignals(ledger);

    Manifest manifest;
    int code = 0;
    if (const std::string error = ReadManifest(options.manifest, manifest, code); !error.empty()) {
        // A manifest that cannot be read for a passing reason asks for a retry; other errors,
        // including those without a system code, count as usage errors.
        if (code && Passing(code)) {
            Print(error);
            return kExitTempFail;
        }
        return Usage(error);
    }
    std::vector<const ManifestJob*> jobs;
    if (const std::string error = Select(parser, manifest, jobs); !error.empty()) return Usage(error);
    if (parser.isSet(QStringLiteral("report"))) {
        const fs::path report = PathOfArgument(parser.value(QStringLiteral("report")));
        // Opening empties an existing report, so it waits until the options, manifest and
        // selection have been accepted.
        ledger.report = std::fopen(report.c_str(), "w");
        if (!ledger.report) {
            const int error = errno;
            Print("cannot write the report " + cli::Shown(report) + ": " + std::strerror(error));
            return Passing(error) ? kExitTempFail : kExitUsage;
        }
    }
    for (const std::string& warning : manifest.warnings) Print(warning);

    Runner runner(options);
    std::vector<JobOutcome> outcomes(jobs.size());
    const unsigned workers = static_cast<unsigned>(std::min<std::size_t>(jobs.size(), static_cast<std::size_t>(options.jobs)));
    // Divides the cores among the jobs at once: 16 cores and 3 workers give 5 threads each. The
    // inner maximum covers a run without jobs, the outer one more workers than cores, where the
    // division gives 0.
    const unsigned share = std::max(1u, AvailableCores() / std::max(1u, workers));
    ParallelFor(jobs.size(), workers, [&](std::size_t i) {
        const ManifestJob& job = *jobs[i];
        {
            std::lock_guard lock(ledger.mutex);
            ledger.running.insert(job.line);
        }
        const auto start = std::chrono::steady_clock::now();
        JobOutcome outcome;
        // An exception fails only its own job; the others go on. Running out of memory is caught
        // first, as it may pass once fewer jobs compete.
        try {
            outcome = runner.Run(job, share);
        } catch (const std::bad_alloc&) {
            outcome = Failed("not enough memory", true);
        } catch (const std::exception& e) {
            outcome = Failed(e.what(), false);
        }
        outcome.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // Held over both the removal and the report line, so the watcher cannot come between them
        // and report a finished job as stopped.
        std::lock_guard lock(ledger.mutex);
        ledger.running.erase(job.line);
        if (outcome.status == JobOutcome::Status::Failed) Print("line " + std::to_string(job.line) + ": " + outcome.reason);
        ledger.Line(ReportLine(job.line, outcome));
        // Each worker writes only the slot of its own index. Report lines therefore come in the
        // order jobs finish, while outcomes keeps the order of selection.
        outcomes[i] = std::move(outcome);
    });

    int done = 0, skipped = 0, data = 0, passing = 0;
    for (const JobOutcome& o : outcomes) {
        if (o.status == JobOutcome::Status::Done) ++done;
        else if (o.status == JobOutcome::Status::Skipped) ++skipped;
        else if (o.passing) ++passing;
        else ++data;
    }
    if (!options.quiet)
        Print("run: " + std::to_string(outcomes.size()) + (outcomes.size() == 1 ? " job: " : " jobs: ") + std::to_string(done) + " done, " +
              std::to_string(skipped) + " skipped, " + std::to_string(data + passing) + " failed");
    {
        std::lock_guard lock(ledger.mutex);
        if (ledger.report) std::fclose(ledger.report);
        // Cleared under the lock along with the close, so a signal arriving from here on finds no
        // file to write to.
        ledger.report = nullptr;
    }
    std::fflush(stderr);
    // A failure in the data outweighs passing ones: with one of each the run ends with kExitData,
    // since a retry alone would not complete it.
    return data ? kExitData : passing ? kExitTempFail : kExitDone;
}

}  // namespace kelvane::cli
