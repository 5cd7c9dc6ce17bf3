#include "text/textStore.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

const std::string kMiss = text::TextStore::kMissText;

// A store over a list of lines that the fixture keeps alive.
class Source {
public:
    explicit Source(std::vector<std::string> lines) : text_(std::move(lines)) {
        for (const auto& l : text_) ptrs_.push_back(l.c_str());
    }
    const char* const* data() const { return ptrs_.data(); }
    std::int32_t size() const { return static_cast<std::int32_t>(ptrs_.size()); }

private:
    std::vector<std::string> text_;
    std::vector<const char*> ptrs_;
};

TEST(TextStoreKeyLines, KeyLineRules) {
    const Source src({"#A", "x", "#", "y", "# ", "blank-key", "#A ", "a-blank", "#A", "second",
                      "#End_Of_Ovl"});
    struct Case {
        const char* key;
        std::int32_t n;
        std::string want;
    };
    const Case cases[] = {
        {"A", 0, "x"},
        {"A", 1, "#"},          // "#" alone is an ordinary line
        {"A", 2, "y"},
        {"A", 3, "# "},         // values run on through later key lines
        {" ", 0, "blank-key"},  // "#" and one blank: a key named " "
        {"", 0, kMiss},         // no key has an empty name
        {"A ", 0, "a-blank"},   // a trailing blank belongs to the name
        {"a", 0, kMiss},        // names are case-sensitive
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("key \"") + c.key + "\" value " + std::to_string(c.n));
        text::TextStore store;
        ASSERT_TRUE(store.attach(src.data(), src.size()));
        EXPECT_EQ(store.getText(c.key, c.n), c.want);
    }
}

TEST(TextStoreKeyLines, FirstOfTwoEqualNamesWinsAfterFullIndexing) {
    const Source src({"#A", "first", "#A", "second", "#End_Of_Ovl"});
    text::TextStore store;
    store.attach(src.data(), src.size());
    EXPECT_EQ(store.getText("Missing", 0), kMiss);
    EXPECT_EQ(store.keyCount(), 3);
    EXPECT_EQ(store.getText("A", 0), "first");
}

// Key K with values v0..v9, then the end marker.
class TextStoreCursor : public ::testing::Test {
protected:
    TextStoreCursor()
        : src_({"#K", "v0", "v1", "v2", "v3", "v4", "v5", "v6", "v7", "v8", "v9", "#End_Of_Ovl"}) {
        store_.attach(src_.data(), src_.size());
    }
    // Lines read by one lookup, with its result.
    std::int64_t cost(std::int32_t n, std::string* out = nullptr) {
        const std::int64_t before = store_.linesRead();
        std::string t = store_.getText("K", n);
        if (out) *out = t;
        return store_.linesRead() - before;
    }
    Source src_;
    text::TextStore store_;
};

TEST_F(TextStoreCursor, ForwardLookupContinuesFromTheCursor) {
    std::string t;
    cost(3, &t);
    EXPECT_EQ(t, "v3");
    EXPECT_EQ(cost(5, &t), 2);
    EXPECT_EQ(t, "v5");
}

TEST_F(TextStoreCursor, EarlierValueRestartsAtValueZero) {
    std::string t;
    cost(3);
    EXPECT_EQ(cost(1, &t), 2);
    EXPECT_EQ(t, "v1");
}

TEST_F(TextStoreCursor, SameValueTwiceRestartsAndReturnsTheSameText) {
    std::string a, b;
    cost(3, &a);
    EXPECT_EQ(cost(3, &b), 4);
    EXPECT_EQ(a, "v3");
    EXPECT_EQ(b, "v3");
}

TEST_F(TextStoreCursor, AscendingReadCostsOneLineEach) {
    cost(0);
    for (std::int32_t n = 1; n < 10; ++n) {
        std::string t;
        EXPECT_EQ(cost(n, &t), 1) << n;
        EXPECT_EQ(t, "v" + std::to_string(n));
    }
}

TEST_F(TextStoreCursor, MissLeavesTheCursor) {
    cost(3);
    EXPECT_EQ(store_.getText("K", 500), kMiss);  // past the end of the source
    std::string t;
    EXPECT_EQ(cost(5, &t), 2);
    EXPECT_EQ(t, "v5");
}

TEST_F(TextStoreCursor, NegativeValueIsAMissAndDoesNotMoveTheCursor) {
    EXPECT_EQ(store_.getText("K", -1), kMiss);
    EXPECT_EQ(store_.getText("K", 0), "v0");
    EXPECT_EQ(store_.getText("K", 1), "v1");
}

TEST(TextStoreIndex, FirstLookupReadsOnlyAsFarAsItsKey) {
    const Source src({"#A", "a", "#B", "b", "#End_Of_Ovl"});
    text::TextStore store;
    store.attach(src.data(), src.size());
    EXPECT_EQ(store.getText("A", 0), "a");
    EXPECT_EQ(store.linesRead(), 2);  // its key line and its value
    EXPECT_FALSE(store.isIndexed("B"));
    EXPECT_FALSE(store.indexingEnded());
}

TEST(TextStoreIndex, MissingKeyIndexesUpToEndOfOvlAndEndsIndexing) {
    const Source src({"#A", "a", "#End_Of_Ovl", "#Late", "late"});
    text::TextStore store;
    store.attach(src.data(), src.size());
    EXPECT_EQ(store.getText("Missing", 0), kMiss);
    EXPECT_TRUE(store.indexingEnded());
    EXPECT_TRUE(store.isIndexed("End_Of_Ovl"));
    EXPECT_EQ(store.keyCount(), 2);

    const std::int64_t read = store.linesRead();
    EXPECT_EQ(store.getText("Late", 0), kMiss);  // behind the end marker
    EXPECT_EQ(store.getText("Missing", 0), kMiss);
    EXPECT_EQ(store.linesRead(), read);  // answered from the index alone
    EXPECT_FALSE(store.isIndexed("Late"));

    // The marker is a key like any other; its values are simply the lines after it.
    EXPECT_EQ(store.getText("End_Of_Ovl", 0), "#Late");
    EXPECT_EQ(store.getText("A", 0), "a");
}

TEST(TextStoreIndex, SourceWithoutEndMarkerIndexesToItsEnd) {
    const Source src({"#A", "a", "#B"});
    text::TextStore store;
    store.attach(src.data(), src.size());
    EXPECT_EQ(store.getText("Missing", 0), kMiss);
    EXPECT_TRUE(store.indexingEnded());
    EXPECT_EQ(store.keyCount(), 2);
    EXPECT_EQ(store.getText("B", 0), kMiss);  // past the end of the source
    EXPECT_EQ(store.getText("A", 1), "#B");
}

TEST(TextStoreAttach, SecondAttachIsRefusedAndTheFirstListStays) {
    const Source first({"#K", "first"});
    const Source second({"#K", "second"});
    text::TextStore store;
    EXPECT_TRUE(store.attach(first.data(), first.size()));
    EXPECT_FALSE(store.attach(second.data(), second.size()));
    EXPECT_EQ(store.getText("K", 0), "first");
}

TEST(TextStoreAttach, LookupBeforeAttachEndsIndexingForGood) {
    const Source src({"#K", "v"});
    text::TextStore store;
    EXPECT_EQ(store.getText("K", 0), kMiss);
    EXPECT_TRUE(store.indexingEnded());
    EXPECT_TRUE(store.attach(src.data(), src.size()));
    EXPECT_EQ(store.getText("K", 0), kMiss);
    EXPECT_EQ(store.linesRead(), 0);
}

TEST(TextStoreAttach, BadListsAreRefusedAndLeaveTheStoreAttachable) {
    const Source src({"#K", "v"});
    text::TextStore store;
    EXPECT_FALSE(store.attach(nullptr, 2));
    EXPECT_FALSE(store.attach(src.data(), -1));
    EXPECT_TRUE(store.attach(src.data(), src.size()));
    EXPECT_EQ(store.getText("K", 0), "v");
}

TEST(TextStoreAttach, EmptyListMissesEverything) {
    text::TextStore store;
    EXPECT_TRUE(store.attach(nullptr, 0));
    EXPECT_EQ(store.getText("K", 0), kMiss);
    EXPECT_TRUE(store.indexingEnded());
}

TEST(TextStoreLines, NullElementReadsAsAnEmptyLine) {
    const char* const lines[] = {"#K", nullptr, "after"};
    text::TextStore store;
    store.attach(lines, 3);
    EXPECT_EQ(store.getText("K", 0), "");
    EXPECT_EQ(store.getText("K", 1), "after");
}

TEST(TextStoreLines, LongLinesAreCutAfter1022Characters) {
    struct Case {
        std::size_t length;
        std::size_t delivered;
    };
    const Case cases[] = {{1021, 1021}, {1022, 1022}, {1023, 1022}, {5000, 1022}};
    for (const auto& c : cases) {
        SCOPED_TRACE("length " + std::to_string(c.length));
        std::string line(c.length, 'x');
        line.back() = 'z';  // shows whether the end was cut
        const Source src({"#K", line, "next"});
        text::TextStore store;
        store.attach(src.data(), src.size());
        const std::string t = store.getText("K", 0);
        EXPECT_EQ(t, line.substr(0, c.delivered));
        EXPECT_EQ(store.getText("K", 1), "next");  // the rest of a cut line is not a line
    }
}

TEST(TextStoreLines, LongKeyLineGivesItsFirst1021NameCharacters) {
    const std::string name(1100, 'k');
    const Source src({"#" + name, "v"});
    text::TextStore store;
    store.attach(src.data(), src.size());
    EXPECT_EQ(store.getText(name.substr(0, 1021), 0), "v");
}

}  // namespace
