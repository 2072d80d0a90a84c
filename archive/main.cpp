// scharch: writes every attribute and class definition of the tree's schema to SCHEMA.DAT.
#include "archive/dump.h"
#include "common/frame.h"

int main() {
  const ToolSpec tool{
      .title = "Kestrova NDS Schema Archive",
      .mode = DataFileMode::kWrite,
      .openLineText = "Storing NDS Schema in",
      .runStages = DumpSchema,
      .releaseStages = nullptr,
  };
  return RunTool(tool);
}
