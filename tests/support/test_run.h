// What a test program and the children of its death tests share.
//
// Every test program runs its death tests in GoogleTest's threadsafe style: the child is the
// program started again, which runs the test from its start up to the death statement. Names
// made from the process id would differ between the two; RunId names this run of the program
// for both, so that a child writes where its parent looks.
#ifndef TESTS_SUPPORT_TEST_RUN_H
#define TESTS_SUPPORT_TEST_RUN_H

#include <string>

namespace testsupport {

// The process id of the test program as started: the same in the children of its death tests.
int RunId();

// True in a child started for a death test.
bool InDeathTestChild();

// The folder "<temp>/<prefix>_<RunId>", made on first use (also by a death test's child, which
// keeps what is in it). The program removes it when its tests are done.
std::string RunDir(const std::string& prefix);

// A folder of the current test, RunDir(prefix)/<suite>.<test>: the parent makes it empty when
// the test first asks for it; a death test's child keeps what the parent (or an earlier child)
// left in it, as the parent's checks between its death statements run again in the child.
std::string TestDir(const std::string& prefix);

// Lets TestDir tell one run of a test from the next; the test main calls it before the tests.
void CountTestStarts();

// The number of tests started so far in this process: changes with every test run.
int TestStarts();

// Removes the folders RunDir made; the test main calls it after the tests, in the parent only.
void RemoveRunDirs();

}  // namespace testsupport

#endif
