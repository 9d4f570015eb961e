/*
 * Reads a manifest of one JSON object per line into jobs and stops at the first error. ReadLine
 * checks a line's keys, rebuilds it as a command line and passes that through the command-line
 * tool's own parser, ReadRequest and PlanOutputs, so both share one set of rules. ReadManifest
 * then compares files across lines: no two may write the same one, and none may read what a line
 * writes. JobSeed later derives a job's seed from the key ReadLine stored.
 */
#include "cli/Manifest.h"

#include <QCommandLineParser>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <system_error>
#include <unordered_map>
#include <xxhash.h>

#include <sys/stat.h>

#include "cli/Arguments.h"

namespace kelvane::cli {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr const char* kKeys[] = {"operation", "input", "with", "normal", "output", "options"};

bool Among(const std::string& name, std::initializer_list<const char*> names) {
    for (const char* n : names)
        if (name == n) return true;
    return false;
}

// dump() throws on text that is not UTF-8; the names passed here come from parsed JSON, a QString
// or literals.
std::string Quoted(const std::string& text) { return json(text).dump(); }

// The library's parse message without its own prefix ("[json.exception...] ").
std::string ParseMessage(const std::string& what) {
    const std::size_t end = what.find("] ");
    return end == std::string::npos ? what : what.substr(end + 2);
}

// A path of the manifest: relative to the manifest's folder.
fs::path Resolved(const fs::path& base, const std::string& written) {
    const fs::path path(written);
    return path.is_absolute() || base.empty() ? path : base / path;
}

// One name per file for comparing lines: its absolute path, links resolved
// where they exist.
std::string Key(const fs::path& path) {
    std::error_code ec;
    // Outputs need not exist yet, so only the existing front part is resolved and the rest is
    // tidied as text: "out/a.png" and "out/./a.png" get one key. If that fails, links stay
    // unresolved.
    fs::path key = fs::weakly_canonical(fs::absolute(path, ec), ec);
    if (ec) key = fs::absolute(path, ec).lexically_normal();
    return key.string();
}

// Reads one line into a job; "" or what is wrong with it (without "line N: ").
std::string ReadLine(const std::string& text, const fs::path& base, ManifestJob& job, QStringList& warnings) {
    json line;
    try {
        line = json::parse(text);
    } catch (const json::parse_error& e) {
        return "not JSON: " + ParseMessage(e.what());
    }
    if (!line.is_object()) return "not a JSON object";
    for (const auto& [key, value] : line.items()) {
        bool known = false;
        for (const char* k : kKeys) known = known || key == k;
        if (!known) return "unknown key " + Quoted(key);
    }
    // Returns "" and fills out, or returns the error. The contains() test comes first because []
    // on a json object that can be changed would add a missing key as null.
    auto textOf = [&](const char* key, std::string& out) -> std::string {
        if (!line.contains(key)) return std::string("no ") + Quoted(key);
        if (!line[key].is_string() || line[key].get<std::string>().empty())
            return Quoted(key) + " must be a text, not " + line[key].dump();
        out = line[key].get<std::string>();
        return {};
    };
    for (const auto& [key, out] : {std::pair{"operation", &job.operation}, std::pair{"output", &job.output}})
        if (std::string error = textOf(key, *out); !error.empty()) return error;
    std::string input;
    if (std::string error = textOf("input", input); !error.empty()) return error;
    // inputs, roles and, further down, paths run in parallel. Index 0 is the input, then the
    // "with" maps, then the "normal" ones, whatever the order of the keys in the line.
    job.inputs = {input};
    job.roles = {"input"};
    for (const char* role : {"with", "normal"}) {
        if (!line.contains(role)) continue;
        const json& list = line[role];
        if (!list.is_array()) return Quoted(role) + " must be a list of paths, not " + list.dump();
        for (const json& map : list) {
            if (!map.is_string() || map.get<std::string>().empty())
                return Quoted(role) + " must be a list of paths, not " + list.dump();
            job.inputs.push_back(map.get<std::string>());
            job.roles.emplace_back(role);
        }
    }

    const Verb* verb = FindVerb(job.operation);
    if (!verb) return "unknown operation " + Quoted(job.operation);
    if (verb->kind == VerbKind::Score) return "score writes no files; a manifest runs the operations that do";

    // The line as the batch tool's command line, checked by its own parser.
    std::vector<std::string> arguments = {"kelvane-cli", job.operation};
    if (line.contains("options")) {
        const json& options = line["options"];
        if (!options.is_object()) return "\"options\" must be an object, not " + options.dump();
        for (const auto& [name, value] : options.items()) {
            if (name == "with" || name == "normal") return Quoted(name) + " is a key of the line, not an option";
            // The batch tool's options that belong to the whole run.
            if (Among(name, {"output", "o", "jobs", "j", "quiet", "q", "seed", "help", "version"}))
                return "the option " + Quoted(name) + " belongs to the whole run (kelvane-cli run --" + name +
                       "), not to a line";
            // An integer is written out as it would be typed, 5 as "5". A fraction has to be given
            // as a string, "0.25", since a parsed number no longer knows how it was written.
            std::string typed;
            if (value.is_string()) typed = value.get<std::string>();
            else if (value.is_number_integer()) typed = value.dump();
            else return "the option " + Quoted(name) + " takes a text, as typed, not " + value.dump();
            job.options[name] = typed;
            arguments.push_back("--" + name + "=" + typed);
        }
    }
    // Starts at 1 because the input goes in as the positional argument; the role doubles as the
    // option's name.
    for (std::size_t i = 1; i < job.inputs.size(); ++i)
        arguments.push_back("--" + job.roles[i] + "=" + Resolved(base, job.inputs[i]).string());
    job.folder = Resolved(base, job.output);
    // The "--" keeps an input whose name begins with a dash from being read as an option.
    arguments.insert(arguments.end(), {"-o", job.folder.string(), "--", Resolved(base, input).string()});

    for (const std::string& written : job.inputs) {
        job.paths.push_back(Resolved(base, written));
        struct stat st {};
        if (::stat(job.paths.back().c_str(), &st) != 0) return written + ": " + std::strerror(errno);
    }

    QCommandLineParser parser;
    DeclareOptions(parser);
    // parse() reports failure to the caller, where process() would print the error and end the
    // program.
    if (!parser.parse(ArgumentsToText(arguments))) {
        // The batch tool's own options decide which names are known.
        const QStringList unknown = parser.unknownOptionNames();
        if (!unknown.isEmpty()) return "unknown option " + Quoted(unknown.front().toStdString());
        return parser.errorText().toStdString();
    }
    QStringList positional = parser.positionalArguments();
    // The parser skips the program name, so the first positional is the operation; what is left is
    // the input.
    positional.removeFirst();
    QString error = ReadRequest(parser, *verb, static_cast<int>(job.inputs.size()), job.request, warnings);
    if (error.isEmpty()) error = PlanOutputs(parser, positional, job.request, true);
    if (!error.isEmpty()) return MessageBytes(error);

    job.outputs.push_back(job.request.files.front().output.filename());
    for (const CompanionJob& companion : job.request.companions) job.outputs.push_back(companion.output.filename());
    // Output "bricks.png" gets the record "bricks.kelvane.json"; += appends to the name, where /
    // would start a new path component.
    job.record = job.outputs.front().stem();
    job.record += ".kelvane.json";

    // The key holds the operation, the options and each role with its path as written, but neither
    // the output folder nor the line number. Json objects keep their keys sorted, so the order of
    // the options in the line does not matter. JobSeed hashes this text: changing its form changes
    // every seeded result.
    json key = {{"operation", job.operation}, {"options", job.options}};
    for (std::size_t i = 0; i < job.inputs.size(); ++i) key["inputs"].push_back({job.roles[i], job.inputs[i]});
    job.key = key.dump();
    return {};
}

}  // namespace

// Returns "" or the error. code is nonzero only when the file could not be opened or read; a bad
// line leaves it 0. Jobs and warnings of earlier lines stay in manifest after an error.
std::string ReadManifest(const fs::path& file, Manifest& manifest, int& code) {
    code = 0;
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        code = errno;
        return "cannot read the manifest " + Shown(file) + ": " + std::strerror(code);
    }
    const fs::path base = file.parent_path();  // "" for a manifest in the current folder
    std::unordered_map<std::string, int> written;  // every output and record, by the line writing it
    std::string text;
    // Blank lines are skipped but still counted, so the numbers in messages match an editor's.
    for (int number = 1; std::getline(in, text); ++number) {
        if (!text.empty() && text.back() == '\r') text.pop_back();
        if (text.find_first_not_of(" \t") == std::string::npos) continue;
        ManifestJob job;
        job.line = number;
        QStringList warnings;
        const std::string prefix = "line " + std::to_string(number) + ": ";
        if (std::string error = ReadLine(text, base, job, warnings); !error.empty()) return prefix + error;
        for (const QString& warning : warnings) manifest.warnings.push_back(prefix + MessageBytes(warning));
        std::vector<fs::path> files = job.outputs;
        files.push_back(job.record);
        for (const fs::path& name : files) {
            // emplace keeps the entry already there, so first->second is the line that claimed the
            // file first, possibly this same line.
            const auto [first, fresh] = written.emplace(Key(job.folder / name), number);
            if (!fresh)
                return prefix + "line " + std::to_string(first->second) + " writes " + Shown(job.folder / name) +
                       " too";
        }
        // Moved last, as the loop above still uses job.folder. Inputs are checked only after all
        // lines are read, because a later line may write what an earlier one reads.
        manifest.jobs.push_back(std::move(job));
    }
    // getline stops the loop both at the end of the file and on a read error; bad() tells them
    // apart.
    if (in.bad()) {
        code = errno ? errno : EIO;
        return "cannot read the manifest " + Shown(file) + ": " + std::strerror(code);
    }
    // Jobs run in any order and anywhere: none may read what another writes.
    for (const ManifestJob& job : manifest.jobs)
        for (const std::string& input : job.inputs)
            if (const auto hit = written.find(Key(Resolved(base, input))); hit != written.end())
                return "line " + std::to_string(job.line) + ": " + input + " is written by line " +
                       std::to_string(hit->second);
    return {};
}

// The same run seed and key give the same result wherever the line stands, so reordering lines
// changes no seed. Jobs that differ only in their output folder share one.
std::uint64_t JobSeed(std::uint64_t seed, const ManifestJob& job) {
    return XXH3_64bits_withSeed(job.key.data(), job.key.size(), seed);
}

}  // namespace kelvane::cli
