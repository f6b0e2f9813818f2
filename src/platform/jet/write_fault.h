#pragma once
// A test hook of the engine: every data file the program opens from now on is written
// through a layer that lets the first n page writes through and fails every later one as a
// full disk does (SQLite's "database or disk is full"), until the hook is set off. It
// stands for a disk that fills up during a load, where the machine offers no small disk.

namespace pv::jet {

// n >= 0: writes after the first n fail; n < 0: off. Affects connections opened afterwards.
void FailWritesAfter(long n);

}  // namespace pv::jet
