/*
 * Checks a table of named host and port entries by running short scripts of operations against it
 * and comparing each result as text. A script is a list of steps; RunStep carries out one step on
 * the table and turns whatever the method gives into a string, so a single comparison serves
 * flags, ports and addresses alike. Each script starts with an empty table, and its steps build on
 * one another, so their order matters. A separate test covers copying and destroying, which
 * involve two tables and do not fit the scripts.
 */
#include "channel/ClientTable.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace tessarin {
namespace {

// One operation on the table and what it should give, written as text ("true", "-1", "h:1").
struct Step {
    // Each kind stands for the ClientTable method of the same name. A new kind also needs a case
    // in RunStep.
    enum Kind {
        Add,
        AddAddress,
        Update,
        UpdateAddress,
        Remove,
        GetHost,
        GetPort,
        GetAddress,
        NamesText
    };
    Kind kind;
    // The key the operation works on. NamesText takes no key, so its rows leave this empty, while
    // in other rows an empty name is a real key.
    std::string name;
    std::string text;  // host for Add, address for AddAddress and UpdateAddress
    // Read by Add alone. The address kinds carry their port inside text, so the 0 in their rows
    // only fills the place.
    std::int32_t port = 0;
    // For Update, nullopt leaves the part as it is, whereas an empty string is a value: setting ""
    // and -3 turns x:9 into ":-3".
    std::optional<std::string> newHost = std::nullopt;
    std::optional<std::int32_t> newPort = std::nullopt;
    // Comes last, so a row has to fill every place before it, with {} standing for nullopt in the
    // two optional ones.
    std::string expected;
};

// Calls the method that step.kind selects and gives its result as text: flags as words, ports in
// decimal, strings unchanged. The table is taken by reference because later steps must see what
// this one changed.
std::string RunStep(ClientTable& table, const Step& step) {
    // std::to_string would give a bool as 1 or 0, which in a row could be mistaken for a port.
    auto flag = [](bool value) { return std::string(value ? "true" : "false"); };
    switch (step.kind) {
        case Step::Add:
            return flag(table.Add(step.name, step.text, step.port));
        case Step::AddAddress:
            return flag(table.AddAddress(step.name, step.text));
        case Step::Update:
            return flag(table.Update(step.name, step.newHost, step.newPort));
        case Step::UpdateAddress:
            return flag(table.UpdateAddress(step.name, step.text));
        case Step::Remove:
            return flag(table.Remove(step.name));
        case Step::GetHost:
            return table.GetHost(step.name);
        case Step::GetPort:
            return std::to_string(table.GetPort(step.name));
        case Step::GetAddress:
            return table.GetAddress(step.name);
        case Step::NamesText:
            return table.NamesText();
    }
    // Reached only when kind matches none of the cases; without it the function would run off its
    // end with no value.
    return {};
}

// The name says which rule the steps show and appears in the trace of a failure.
struct TableCase {
    const char* name;
    std::vector<Step> steps;
};

using S = Step;

// Most scripts follow a change with reads, so that its effect is checked as well as its returned
// flag. For example, after a, b and c are added and b is removed, the names read "a,c", c still
// has port 3, and an update of c to x:4 must reach c's entry and leave a at h:1. Likewise
// "h:12:34:56" reads back as host h and port 12, and "h:" as the address "h:0".
TEST(ClientTable, EdgeCases) {
    const std::vector<TableCase> cases = {
        {"a name is added once; the first entry stays",
         {{S::Add, "a", "h", 1, {}, {}, "true"},
          {S::Add, "a", "x", 2, {}, {}, "false"},
          {S::GetAddress, "a", "", 0, {}, {}, "h:1"},
          {S::NamesText, "", "", 0, {}, {}, "a"}}},
        {"names differ by case",
         {{S::Add, "a", "h", 1, {}, {}, "true"},
          {S::Add, "A", "h", 2, {}, {}, "true"},
          {S::GetPort, "A", "", 0, {}, {}, "2"},
          {S::GetPort, "a", "", 0, {}, {}, "1"}}},
        {"names are not trimmed",
         {{S::Add, "a", "h", 1, {}, {}, "true"},
          {S::Add, " a", "h", 2, {}, {}, "true"},
          {S::GetPort, "a ", "", 0, {}, {}, "-1"}}},
        {"an address is split into host and port",
         {{S::AddAddress, "p", "127.0.0.1:50123", 0, {}, {}, "true"},
          {S::GetHost, "p", "", 0, {}, {}, "127.0.0.1"},
          {S::GetPort, "p", "", 0, {}, {}, "50123"},
          {S::GetAddress, "p", "", 0, {}, {}, "127.0.0.1:50123"}}},
        {"an address without a colon is refused",
         {{S::AddAddress, "p", "127.0.0.1", 0, {}, {}, "false"},
          {S::AddAddress, "p", "", 0, {}, {}, "false"},
          {S::GetAddress, "p", "", 0, {}, {}, ""},
          {S::NamesText, "", "", 0, {}, {}, ""}}},
        {"an update with an address without a colon changes nothing",
         {{S::AddAddress, "p", "127.0.0.1:7", 0, {}, {}, "true"},
          {S::UpdateAddress, "p", "127.0.0.1", 0, {}, {}, "false"},
          {S::GetAddress, "p", "", 0, {}, {}, "127.0.0.1:7"}}},
        {"parts after the second colon are ignored",
         {{S::AddAddress, "p", "h:12:34:56", 0, {}, {}, "true"},
          {S::GetHost, "p", "", 0, {}, {}, "h"},
          {S::GetPort, "p", "", 0, {}, {}, "12"}}},
        {"an empty host or port is kept as given",
         {{S::AddAddress, "p", ":5", 0, {}, {}, "true"},
          {S::AddAddress, "q", "h:", 0, {}, {}, "true"},
          {S::GetAddress, "p", "", 0, {}, {}, ":5"},
          {S::GetAddress, "q", "", 0, {}, {}, "h:0"}}},
        {"an existing name refuses AddAddress",
         {{S::AddAddress, "p", "h:1", 0, {}, {}, "true"},
          {S::AddAddress, "p", "h:2", 0, {}, {}, "false"},
          {S::GetPort, "p", "", 0, {}, {}, "1"}}},
        {"UpdateAddress replaces host and port",
         {{S::AddAddress, "p", "127.0.0.1:1", 0, {}, {}, "true"},
          {S::UpdateAddress, "p", "127.0.0.2:2", 0, {}, {}, "true"},
          {S::GetAddress, "p", "", 0, {}, {}, "127.0.0.2:2"}}},
        {"UpdateAddress of an absent name adds nothing",
         {{S::UpdateAddress, "p", "h:1", 0, {}, {}, "false"},
          {S::GetAddress, "p", "", 0, {}, {}, ""},
          {S::NamesText, "", "", 0, {}, {}, ""}}},
        {"Update replaces only the given parts",
         {{S::Add, "a", "h", 1, {}, {}, "true"},
          {S::Update, "a", "", 0, std::nullopt, std::nullopt, "true"},
          {S::GetAddress, "a", "", 0, {}, {}, "h:1"},
          {S::Update, "a", "", 0, std::string("x"), std::nullopt, "true"},
          {S::GetAddress, "a", "", 0, {}, {}, "x:1"},
          {S::Update, "a", "", 0, std::nullopt, 9, "true"},
          {S::GetAddress, "a", "", 0, {}, {}, "x:9"},
          {S::Update, "a", "", 0, std::string(""), -3, "true"},
          {S::GetAddress, "a", "", 0, {}, {}, ":-3"},
          {S::Update, "b", "", 0, std::string("y"), 2, "false"},
          {S::NamesText, "", "", 0, {}, {}, "a"}}},
        {"an absent name reads empty, -1 and empty",
         {{S::Add, "a", "h", 1, {}, {}, "true"},
          {S::GetHost, "b", "", 0, {}, {}, ""},
          {S::GetPort, "b", "", 0, {}, {}, "-1"},
          {S::GetAddress, "b", "", 0, {}, {}, ""}}},
        {"names join in entry order without a trailing comma",
         {{S::NamesText, "", "", 0, {}, {}, ""},
          {S::Add, "a", "h", 1, {}, {}, "true"},
          {S::Add, "b", "h", 2, {}, {}, "true"},
          {S::Add, "c", "h", 3, {}, {}, "true"},
          {S::NamesText, "", "", 0, {}, {}, "a,b,c"}}},
        {"the empty name is a key of its own",
         {{S::Add, "", "h", 1, {}, {}, "true"},
          {S::NamesText, "", "", 0, {}, {}, ""},
          {S::Add, "", "h", 2, {}, {}, "false"},
          {S::GetAddress, "", "", 0, {}, {}, "h:1"},
          {S::Add, "z", "h", 3, {}, {}, "true"},
          {S::NamesText, "", "", 0, {}, {}, ",z"}}},
        {"names holding a comma are not escaped",
         {{S::Add, "a,b", "h", 1, {}, {}, "true"},
          {S::Add, "c", "h", 2, {}, {}, "true"},
          {S::NamesText, "", "", 0, {}, {}, "a,b,c"},
          {S::GetPort, "a", "", 0, {}, {}, "-1"}}},
        {"a removed name is gone; the others keep their order and entries",
         {{S::Add, "a", "h", 1, {}, {}, "true"},
          {S::Add, "b", "h", 2, {}, {}, "true"},
          {S::Add, "c", "h", 3, {}, {}, "true"},
          {S::Remove, "b", "", 0, {}, {}, "true"},
          {S::Remove, "b", "", 0, {}, {}, "false"},
          {S::NamesText, "", "", 0, {}, {}, "a,c"},
          {S::GetPort, "b", "", 0, {}, {}, "-1"},
          {S::GetPort, "c", "", 0, {}, {}, "3"},
          {S::UpdateAddress, "c", "x:4", 0, {}, {}, "true"},
          {S::GetAddress, "c", "", 0, {}, {}, "x:4"},
          {S::GetAddress, "a", "", 0, {}, {}, "h:1"}}},
        {"a removed name can be added again, as the last entry",
         {{S::Add, "a", "h", 1, {}, {}, "true"},
          {S::Add, "b", "h", 2, {}, {}, "true"},
          {S::Remove, "a", "", 0, {}, {}, "true"},
          {S::Add, "a", "h", 5, {}, {}, "true"},
          {S::NamesText, "", "", 0, {}, {}, "b,a"},
          {S::GetPort, "a", "", 0, {}, {}, "5"},
          {S::Remove, "z", "", 0, {}, {}, "false"},
          {S::Remove, "a", "", 0, {}, {}, "true"},
          {S::Remove, "b", "", 0, {}, {}, "true"},
          {S::NamesText, "", "", 0, {}, {}, ""}}},
    };
    for (const TableCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new table for each case lets the scripts reuse names such as "a" without affecting one
        // another.
        ClientTable table;
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            // Counted from 1, so "step 3" is the third row of the case.
            SCOPED_TRACE("step " + std::to_string(i + 1));
            // A mismatch does not end the script. Later steps still run on the same table, so one
            // wrong change can show up as several failures, and the first is the one to look at.
            EXPECT_EQ(RunStep(table, c.steps[i]), c.steps[i].expected);
        }
    }
}

// Changes each table in turn and reads the other after each change, since shared entries could
// show up in either direction.
TEST(ClientTable, CopyIsIndependentOfItsSource) {
    ClientTable source;
    ASSERT_TRUE(source.Add("a", "h", 1));
    ClientTable copy = source.Copy();
    EXPECT_EQ(copy.GetAddress("a"), "h:1");

    // Both an existing entry and the list of names change in the copy; the source must still read
    // h:1 and "a".
    ASSERT_TRUE(copy.Update("a", std::string("x"), 2));
    ASSERT_TRUE(copy.Add("b", "y", 3));
    EXPECT_EQ(source.GetAddress("a"), "h:1");
    EXPECT_EQ(source.NamesText(), "a");

    // Now the source changes. The copy keeps its own x:2 for "a" and never sees "c".
    ASSERT_TRUE(source.UpdateAddress("a", "z:4"));
    ASSERT_TRUE(source.Add("c", "w", 5));
    EXPECT_EQ(copy.GetAddress("a"), "x:2");
    EXPECT_EQ(copy.NamesText(), "a,b");

    // Destroy empties the table but leaves it usable: counts and reads behave as for a new one.
    source.Destroy();
    EXPECT_EQ(source.Count(), 0);
    EXPECT_EQ(source.NamesText(), "");
    EXPECT_EQ(source.GetPort("a"), -1);
    // Add refuses a name that is present, so success here also shows that the old "a" is gone.
    EXPECT_TRUE(source.Add("a", "v", 6));
    // The copy still holds "a" and "b" after its source was destroyed and filled again.
    EXPECT_EQ(copy.Count(), 2);
}

}  // namespace
}  // namespace tessarin
