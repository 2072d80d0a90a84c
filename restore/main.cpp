// schrest: re-creates in the tree the schema extensions that SCHEMA.DAT holds and the tree lacks.
#include "common/frame.h"
#include "restore/driver.h"

int main() {
  const ToolSpec tool{
      .title = "Kestrova NDS Schema Restore",
      .mode = DataFileMode::kRead,
      .openLineText = "Reading NDS Schema from",
      .runStages = RunRestore,
      .releaseStages = nullptr,
  };
  return RunTool(tool);
}
