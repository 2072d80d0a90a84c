// The reports of plans made by hand: what the stages can produce that a small
// tree does not show easily (a stop at no definition, additions not reached).
#include "schdiff/report.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace schdiff {
namespace {

// One attribute and one base class, each at position 0, which is where a step with a default index
// points.
Schema RoomAndPerson() {
  Schema file;
  file.attrs.resize(1);
  file.attrs[0].name = "Room";
  file.attrs[0].flags = 2;
  file.classes.resize(1);
  file.classes[0].name = "Person";
  file.classes[0].flags = kNdsBaseFlag;
  return file;
}

// The index is left at 0, so an attribute step stands for Room and a class step for Person.
template <typename Step>
Step StepOf(Action action) {
  Step step;
  step.action = action;
  return step;
}

OptionalAddition Addition(const char* attr, Action action, const char* failure = "") {
  OptionalAddition addition;
  addition.attr = attr;
  addition.action = action;
  addition.failure = failure;
  return addition;
}

constexpr char kLaterRoom[] =
    "later    attribute <Room> (not reached: the restore stops before it)\n";

TEST(Report, AStopAtNoDefinitionComesFirstAndStaysWithChanges) {
  const Schema file = RoomAndPerson();
  Plan plan;
  // The line starts with a space, as the restore prints it. The text report drops that space after
  // its "fail" column, while the JSON below keeps the line unchanged.
  plan.stopLines = {" Unable to read data file; line <3>: a served text"};
  plan.attrs = {StepOf<AttrStep>(Action::kNotReached)};
  plan.classes = {StepOf<ClassStep>(Action::kNotReached)};
  const std::string stop = "fail     Unable to read data file; line <3>: a served text\n";
  // Taken from the code under test, so these comparisons check where the summary stands and not
  // its wording; the ending that matters is checked separately below.
  const std::string summary = SummaryLine(plan);
  EXPECT_EQ(FormatText(plan, file),
            stop + "Attributes:\n" + kLaterRoom +
                "Classes:\n"
                "later    class <Person> (not reached: the restore stops before it)\n" +
                summary);
  // Steps not reached that differ in nothing disappear, but the stop, both headings and the same
  // summary remain.
  EXPECT_EQ(FormatText(plan, file, {.changesOnly = true}),
            stop + "Attributes:\nClasses:\n" + summary);
  EXPECT_TRUE(summary.ends_with("; the restore would fail\n")) << summary;

  const std::unique_ptr<NameRules> rules = NameRules::ForCodePage(437);
  const std::string json = FormatJson(plan, file, *rules, {.changesOnly = true});
  // One search string spans three keys, so it also pins their order, the indentation and that
  // filtered lists stay as empty arrays.
  EXPECT_NE(json.find("  \"stops\": [\n    \" Unable to read data file; line <3>: a served text\"\n"
                      "  ],\n  \"attributes\": [],\n  \"classes\": [],\n"),
            std::string::npos)
      << json;
}

TEST(Report, TheRightsLineIsANoteOnlyWhenTheQuestionIsCompleteness) {
  const Schema file = RoomAndPerson();
  const struct {
    bool exact;
    const char* line;
  } cases[] = {
      {false,
       "fail     <CN=Reader.O=Kestrova> lacks the Write right to [Root]: the restore stops "
       "before any change; planned below as if it held\n"},
      {true,
       "note     <CN=Reader.O=Kestrova> may not change the schema; a restore would stop before "
       "its first change\n"},
  };
  for (const auto& c : cases) {
    Plan plan;
    plan.rightsMissing = true;
    plan.exact = c.exact;
    plan.identity = "CN=Reader.O=Kestrova";
    plan.attrs = {StepOf<AttrStep>(Action::kNotReached)};
    // The rights line has to survive the filter, although the one step under it is left out.
    EXPECT_EQ(FormatText(plan, file, {.changesOnly = true}),
              std::string(c.line) + "Attributes:\nClasses:\n" + SummaryLine(plan));
    // Without the filter the rights line still comes first, and the step not reached is back under
    // its heading.
    EXPECT_TRUE(
        FormatText(plan, file).starts_with(std::string(c.line) + "Attributes:\n" + kLaterRoom));
  }
}

// A base class that only gains attributes: its skip line goes, its additions
// stay, but not one the restore does not reach.
TEST(Report, ChangesKeepABaseClassesAdditionsWithoutItsSkip) {
  const Schema file = RoomAndPerson();
  Plan plan;
  // An attribute the tree already has, with no differences, so its line must go as well.
  plan.attrs = {StepOf<AttrStep>(Action::kSkipExisting)};
  ClassStep person = StepOf<ClassStep>(Action::kSkipBase);
  // One addition for each action an addition can have. Desk and Shelf are not in the schema and
  // need not be: an addition carries its attribute's name, not a position.
  person.additions = {Addition("Room", Action::kCreate),
                      Addition("Desk", Action::kFail, "no such attribute"),
                      Addition("Shelf", Action::kNotReached)};
  plan.classes = {person};
  EXPECT_EQ(FormatText(plan, file, {.changesOnly = true}),
            "Attributes:\n"
            "Classes:\n"
            "add      optional attribute <Room> to base class <Person>\n"
            "fail     optional attribute <Desk> to base class <Person>: no such attribute\n" +
                SummaryLine(plan));
}

}  // namespace
}  // namespace schdiff
