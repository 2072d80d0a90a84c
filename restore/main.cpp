// schrest: re-creates in the tree the schema extensions that SCHEMA.DAT holds and the tree lacks.
#include "common/frame.h"
#include "restore/driver.h"

int main(int argc, char** argv) {
  const ToolSpec tool{
      .name = "schrest",
      .about =
          "Checks that the logged-in identity holds the Write right to all attributes of\n"
          "[Root], then defines in the tree every extended attribute and class of\n"
          "SCHEMA.DAT that the tree lacks, and adds to base classes the optional\n"
          "attributes that the file lists and the tree lacks. Nothing is redefined or\n"
          "removed.\n",
      .title = "Kestrova NDS Schema Restore",
      .mode = DataFileMode::kRead,
      .logWrites = RunLogWrites::kEachLine,  // its lines follow its changes
      .openLineText = "Reading NDS Schema from",
      .runStages = RunRestore,
      .releaseStages = nullptr,
  };
  return RunTool(tool, argc, argv);
}
