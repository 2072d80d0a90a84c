// scharch: writes every attribute and class definition of the tree's schema to SCHEMA.DAT.
#include "archive/dump.h"
#include "common/frame.h"

int main(int argc, char** argv) {
  const ToolSpec tool{
      .name = "scharch",
      .about =
          "Writes every attribute and class definition of the schema of the tree that the\n"
          "workstation is attached to, base and extended alike, to SCHEMA.DAT. The file\n"
          "is replaced only by a run that ends without a failure.\n",
      .title = "Kestrova NDS Schema Archive",
      .mode = DataFileMode::kWrite,
      .logWrites = RunLogWrites::kInBlocks,  // it changes nothing in the tree
      .openLineText = "Storing NDS Schema in",
      .runStages = [](const RunContext& run) { return StagesResult{.status = DumpSchema(run)}; },
      .releaseStages = nullptr,
  };
  return RunTool(tool, argc, argv);
}
