// The commands of `vornex users`, each given its parsed options and where to write.
#pragma once

#include "cli/tool.h"

namespace cli {

int List(Tool& tool, const Options& o, const Io& io);
int Find(Tool& tool, const Options& o, const Io& io);
int Show(Tool& tool, const Options& o, const Io& io);
int Export(Tool& tool, const Options& o, const Io& io);
int Set(Tool& tool, const Options& o, const Io& io);
int Passwd(Tool& tool, const Options& o, const Io& io);
int Add(Tool& tool, const Options& o, const Io& io);
int Import(Tool& tool, const Options& o, const Io& io);
int Purge(Tool& tool, const Options& o, const Io& io);
int Check(Tool& tool, const Options& o, const Io& io);
int History(Tool& tool, const Options& o, const Io& io);
int Undo(Tool& tool, const Options& o, const Io& io);
int Stats(Tool& tool, const Options& o, const Io& io);
// The board's own rules and the validation presets.
int Defaults(Tool& tool, const Options& o, const Io& io);
int Presets(Tool& tool, const Options& o, const Io& io);
int Validate(Tool& tool, const Options& o, const Io& io);

}  // namespace cli
