#pragma once
// A test hook of the engine: every data file the program opens from now on is written
// through a layer that lets the first n page writes through and fails every later one as a
// full disk does (SQLite's "database or disk is full"), until the hook is set off. It
// stands for a disk that fills up during a load, where the machine offers no small disk.
// It is process-wide as SQLite's VFS registry is: the layer is a VFS every connection opened
// afterwards writes through, whichever session or thread opens it.

#include <functional>

namespace pv::jet {

// n >= 0: writes after the first n fail; n < 0: off. Affects connections opened afterwards.
void FailWritesAfter(long n);

// Runs `hook` before every page write of the connections opened afterwards (a test kills
// the process there); an empty hook sets it off. Independent of FailWritesAfter's budget.
void OnEveryWrite(std::function<void()> hook);

}  // namespace pv::jet
