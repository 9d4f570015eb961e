// The operation table's rows keep the rules everything looping over them
// relies on.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>

#include "ops/OffsetSeam.h"
#include "ops/Operation.h"

namespace kelvane::ops {
namespace {

// A new row must bring its own verb, object name and, for a menu item, keys. The sets live across
// the whole loop, and insert(...).second is false for a value that an earlier row already put in.
TEST(OperationTable, EveryRowCanBeRunEverywhere) {
    std::set<std::string_view> names, objects, shortcuts;
    for (const Operation& op : Operations()) {
        // Adds the row's verb to failures below, which would otherwise not tell which row broke
        // the rule.
        SCOPED_TRACE(std::string(op.name));
        EXPECT_FALSE(op.name.empty());
        EXPECT_TRUE(names.insert(op.name).second) << "a verb twice";
        EXPECT_FALSE(op.help.empty());
        EXPECT_NE(op.runPicture, nullptr) << "the window and the batch tool run a texture through it, at its depth";
        // A null runMaterial means the operation refuses material sets, and noMaterial then has to
        // hold the reason.
        if (!op.runMaterial) {
            EXPECT_FALSE(op.noMaterial.empty()) << "a refused set says why";
        }
        // Holds in both directions: a row listing parameters without a read function fails, and so
        // does a read function with nothing listed.
        EXPECT_EQ(op.read == nullptr, op.reads.empty()) << "what it reads is read by its read function";
        // Both lists hold pointers to members of FieldTexts. Looking each one up must return the
        // row for that same member, so a field added to an operation also needs its row in
        // kParameters.
        for (const auto& parameters : {op.reads, op.uses})
            for (std::string FieldTexts::*text : parameters)
                EXPECT_EQ(ParameterOf(text).text, text) << "a parameter without a row in kParameters";
        EXPECT_TRUE(op.caption.starts_with("Kelvane - ")) << op.caption;
        EXPECT_TRUE(op.window.object.starts_with("cmd")) << op.window.object;
        EXPECT_TRUE(objects.insert(op.window.object).second) << "an object name twice";
        EXPECT_FALSE(op.window.text.empty());
        if (op.window.button) {
            EXPECT_TRUE(op.window.shortcut.empty()) << "a button has no keys";
        } else {
            EXPECT_FALSE(op.window.shortcut.empty()) << "a menu item has keys";
            EXPECT_TRUE(shortcuts.insert(op.window.shortcut).second) << "keys taken twice";
        }
    }
    // Taken by the File, Edit and Seem menus' own items, and Ctrl+Y, which does nothing.
    for (std::string_view taken : {"Ctrl+O", "Ctrl+S", "Ctrl+A", "Ctrl+Z", "Ctrl+X", "Ctrl+Y", "Ctrl+R", "Ctrl+E",
                                   "Ctrl+C", "Ctrl+V", "Ctrl+T", "Ctrl+H", "Ctrl+B"})
        EXPECT_EQ(shortcuts.count(taken), 0u) << taken;
}

// Pins the exact strings and flags of four rows, so renaming a verb, object or label here is a
// deliberate change in two places.
TEST(OperationTable, TheWindowsCommandsAndTheVerbs) {
    struct Row {
        std::string_view name, object, text, shortcut;
        bool button, followsSeams, material;
    };
    const Row rows[] = {
        {"weighted", "cmdWeightSeem", "Seam It!", "", true, true, true},
        {"offset", "cmdOffSeem", "Seam It!", "", true, false, true},
        {"speckle", "cmdSpeckel", "Speckel!", "", true, true, true},
        {"periodize", "cmdPeriodize", "&Periodize", "Ctrl+P", false, true, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.name));
        // ASSERT rather than EXPECT, because the lines below go through the pointer.
        const Operation* op = FindOperation(row.name);
        ASSERT_NE(op, nullptr);
        EXPECT_EQ(op->window.object, row.object);
        EXPECT_EQ(op->window.text, row.text);
        EXPECT_EQ(op->window.shortcut, row.shortcut);
        EXPECT_EQ(op->window.button, row.button);
        EXPECT_EQ(op->followsSeams, row.followsSeams);
        EXPECT_EQ(op->runMaterial != nullptr, row.material);
    }
    // The window lays out a frame with a button for these three only.
    for (const Operation& op : Operations()) {
        // The reverse of the check above: a further operation has to be a menu item, or this
        // fails.
        if (op.window.button) {
            EXPECT_TRUE(op.name == "weighted" || op.name == "offset" || op.name == "speckle") << op.name;
        }
    }
    // The lookup distinguishes upper and lower case, so only "weighted" finds the row.
    EXPECT_EQ(FindOperation("Weighted"), nullptr);
    EXPECT_EQ(FindOperation("tile"), nullptr) << "tile and score are verbs, not operations";
}

// Comparing whole vectors checks the order as well as the members, so swapping two entries fails
// even though the same parameters are read.
TEST(OperationTable, ReadsInTheOrderOfItsOptions) {
    using T = std::vector<std::string FieldTexts::*>;
    EXPECT_EQ(FindOperation("weighted")->reads,
              (T{&FieldTexts::Reach, &FieldTexts::Flux, &FieldTexts::Divisor, &FieldTexts::Passes}));
    EXPECT_EQ(FindOperation("offset")->reads, (T{&FieldTexts::MaxPer, &FieldTexts::DistPer}));
    EXPECT_EQ(FindOperation("speckle")->reads,
              (T{&FieldTexts::Reach, &FieldTexts::Flux, &FieldTexts::MaxOff, &FieldTexts::MaxTry}));
    // Divisor stands in uses and not in reads: the speckle needs its value, but its own read
    // leaves it alone.
    EXPECT_EQ(FindOperation("speckle")->uses, (T{&FieldTexts::Divisor}));
    EXPECT_TRUE(FindOperation("periodize")->reads.empty());
}

// The speckle uses the Divisor as it stands: the batch tool takes it from its
// text, the window keeps what the last read left.
TEST(OperationTable, ParametersReadAndUsed) {
    const Operation& speckle = *FindOperation("speckle");
    FieldTexts texts;
    texts.Reach = std::string("100");
    texts.Divisor = std::string("0");
    Parameters kept;
    kept.Divisor = 0.5f;
    // Divisor's text "0" is ignored here and the kept 0.5 survives. Reach "100" is too much for a
    // 64 x 32 texture and comes down to 16.
    const Parameters window = ReadParameters(speckle, texts, 64, 32, kept);
    EXPECT_EQ(window.Reach, 16.0f) << "half the height";
    EXPECT_EQ(window.Divisor, 0.5f);
    // TakeUsedParameters has to come first: it puts the text's 0 into Divisor, and ReadParameters
    // limits Reach by the Divisor it is handed. The same "100" therefore ends at 0.01 instead of
    // 16.
    const Parameters batch = ReadParameters(speckle, texts, 64, 32, TakeUsedParameters(speckle, texts, kept));
    EXPECT_EQ(batch.Divisor, 0.0f);
    EXPECT_EQ(batch.Reach, 0.01f) << "a Divisor of 0 leaves only the fluctuation";
}

TEST(OperationTable, Refusals) {
    for (const Operation& op : Operations()) {
        SCOPED_TRACE(std::string(op.name));
        // An empty string means the operation accepts the size.
        EXPECT_EQ(Refusal(op, 4, 4), "");
        // One odd side is enough for the offset to refuse, while the other operations take 5 x 4.
        EXPECT_EQ(Refusal(op, 5, 4), op.name == "offset" ? "Textures dimentions must be of even lengths." : "");
    }
    EXPECT_EQ(kOddSizeMessage, "Textures dimentions must be of even lengths.");
}

}  // namespace
}  // namespace kelvane::ops
