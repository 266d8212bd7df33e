// The commands of `vornex users`, each given its parsed options and where to write.
#pragma once

#include "cli/tool.h"

namespace cli {

int List(const Options& o, const Io& io);
int Find(const Options& o, const Io& io);
int Show(const Options& o, const Io& io);
int Export(const Options& o, const Io& io);
int Set(const Options& o, const Io& io);
int Passwd(const Options& o, const Io& io);
int Add(const Options& o, const Io& io);
int Import(const Options& o, const Io& io);
int Purge(const Options& o, const Io& io);
int Check(const Options& o, const Io& io);
int History(const Options& o, const Io& io);
int Undo(const Options& o, const Io& io);

}  // namespace cli
