// Runs a test body in a fresh child process, for code whose state can be
// set up only once per process (the console framework's registration walk
// runs at most once in a module's life).
#ifndef QUELLGATE_TESTS_SUPPORT_RUN_IN_CHILD_H_
#define QUELLGATE_TESTS_SUPPORT_RUN_IN_CHILD_H_

// Runs pfnBody in a child that starts from the state that static
// initialisation left, and expects it to finish without a failed assertion;
// the child's failures are printed in its own output.  On Linux the child
// is a fork; on Windows, where there is none, it is this program started
// again for the current test alone, which runs only the body of the same
// call (counted within the test) and exits with its verdict.  Either way a
// body must not depend on what the test did in this process before the call,
// apart from plain statics that the test sets the same way in both.
void RunInChild(void (*pfnBody)());

#endif  // QUELLGATE_TESTS_SUPPORT_RUN_IN_CHILD_H_
