// The batch tool's number options read by the one grammar of numbers, in
// process: each row a command line and what it sets, or the usage error.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "cli/Options.h"
#include "tests/support/CaseName.h"

namespace kelvane::cli {
namespace {

struct NumberCase {
    const char* name;
    QStringList arguments;  // between the operation and its input
    const char* result;     // what the run is set to, or the usage error
};

// What a request holds of the numbers read, as the rows write it.
std::string NumbersOf(const Request& r) {
    std::ostringstream text;
    text << "seed " << (r.seed ? std::to_string(*r.seed) : "none") << ", jobs " << r.jobs << ", band " << r.band
         << ", fail above ";
    if (r.failAbove) text << *r.failAbove;
    else text << "none";
    return text.str();
}

class NumberOptions : public ::testing::TestWithParam<NumberCase> {};

TEST_P(NumberOptions, SetOrRefuse) {
    const NumberCase& c = GetParam();
    const QString verb = c.arguments.contains("--band") || c.arguments.contains("--fail-above") ? "score" : "tile";
    QStringList arguments{"kelvane-cli", verb};
    arguments << c.arguments;
    if (verb == "tile") arguments << "-o" << "/nonexistent-folder/out.png";
    arguments << "a.png";
    const ParseResult parsed = ParseArguments(arguments);
    // One input: --jobs is held to one file at once.
    EXPECT_EQ(parsed.kind == ParseResult::Kind::Run ? NumbersOf(parsed.request) : parsed.message.toStdString(), c.result);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, NumberOptions,
    ::testing::Values(
        NumberCase{"Seed", {"--seed", "7"}, "seed 7, jobs 1, band 40, fail above none"},
        NumberCase{"SeedWithPlusAndBlanks", {"--seed", " +7 "}, "seed 7, jobs 1, band 40, fail above none"},
        NumberCase{"SeedLargest", {"--seed", "18446744073709551615"},
                   "seed 18446744073709551615, jobs 1, band 40, fail above none"},
        NumberCase{"SeedTooLarge", {"--seed", "18446744073709551616"},
                   "--seed takes a whole number from 0, not \"18446744073709551616\""},
        NumberCase{"SeedNegative", {"--seed", "-1"}, "--seed takes a whole number from 0, not \"-1\""},
        NumberCase{"SeedFraction", {"--seed", "7.0"}, "--seed takes a whole number from 0, not \"7.0\""},
        NumberCase{"Jobs", {"--jobs", "4"}, "seed none, jobs 1, band 40, fail above none"},
        NumberCase{"JobsZero", {"--jobs", "0"}, "--jobs takes a whole number from 1, not \"0\""},
        NumberCase{"JobsBeyondInt", {"-j", "2147483648"}, "--jobs takes a whole number from 1, not \"2147483648\""},
        NumberCase{"Band", {"--band", "12"}, "seed none, jobs 1, band 12, fail above none"},
        NumberCase{"BandZero", {"--band", "0"}, "--band takes a whole number from 1, not \"0\""},
        NumberCase{"FailAbove", {"--fail-above", "0.25"}, "seed none, jobs 1, band 40, fail above 0.25"},
        NumberCase{"FailAboveExponent", {"--fail-above", "2E-1"}, "seed none, jobs 1, band 40, fail above 0.2"},
        NumberCase{"FailAboveBelowTheDoubles", {"--fail-above", "1e-400"}, "seed none, jobs 1, band 40, fail above 0"},
        NumberCase{"FailAboveInfinite", {"--fail-above", "inf"}, "--fail-above takes a number, not \"inf\""},
        NumberCase{"FailAboveBeyondTheDoubles", {"--fail-above", "1e400"}, "--fail-above takes a number, not \"1e400\""},
        NumberCase{"FailAboveComma", {"--fail-above", "0,5"}, "--fail-above takes a number, not \"0,5\""}),
    test::CaseName<NumberCase>);

}  // namespace
}  // namespace kelvane::cli
