#pragma once

#include "ProgramArguments.h"

#include <QSet>
#include <QStringList>

namespace sayloom {

// The first step of the graphical launch: a command line that the program cannot interpret must
// not silently become a second graphical copy on the same data.
namespace UnknownArgumentGuard {

// Every option name the program knows: the command names of the chain, the options of the
// dispatchers that run before it and every sub-option a command reads. A new command goes both
// into the chain and into this set.
const QSet<QString> &knownFlags();

// The "--" arguments that are not known flags (each judged by its part before a "="), without
// duplicates, in ascending order. A lone "--", single-hyphen arguments and plain values are
// never examined.
QStringList unknownArguments(const ProgramArguments &arguments);

// Writes the refusal to standard error and answers true when some argument is unknown; the entry
// then ends with status 2.
bool rejectUnknownArguments(const ProgramArguments &arguments);

} // namespace UnknownArgumentGuard

} // namespace sayloom
