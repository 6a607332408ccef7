#pragma once

namespace ow::test {

// A TCP port that nothing is bound to at this moment and that no other test of this user takes
// while this process runs: for a program that a test starts and that binds the port itself.
// It lies outside the system's range for outgoing connections, so that no client socket of a
// test running beside it can take it before the program binds it.
int FreePort();

}  // namespace ow::test
