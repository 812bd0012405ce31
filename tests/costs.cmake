# About what the longest tests take, in seconds on a plain build, so that ctest starts them first in
# a build folder that has not run them yet (later runs go by the times ctest measured): a long test
# started last leaves the other processors idle while it ends, which a machine with two of them
# feels most. Included (TEST_INCLUDE_FILES) after the tests of a folder are discovered; the names a
# folder or a build does not have are ignored. scripts/memcheck.sh reads the same lines, one
# set_tests_properties a test, to start the long engine tests first, each in a process of its own.
set_tests_properties(PlanDifferential.ManyJobsAndCheckAgreeWithOneAtATime PROPERTIES COST 80)
set_tests_properties(CrashTest.KilledAtRandomMomentsLosesNothing PROPERTIES COST 70)
set_tests_properties(CliProgressBar.StdoutClearsItOnlyOnItsOwnTerminal PROPERTIES COST 50)
set_tests_properties(CrashTest.KilledAtRandomMomentsLosesNothingWhereLinksAreRefused PROPERTIES COST 40)
set_tests_properties(CliProgressBar.IsDrawnAtMostTenTimesASecond PROPERTIES COST 30)
set_tests_properties(NamedTemporary.AnInterruptedRunLeavesNoTemporaryFile PROPERTIES COST 20)
set_tests_properties(FileLayerFaults.EveryFailedCallLeavesTheFilesAsTheyWere PROPERTIES COST 15)
set_tests_properties(FileContract.EveryFailedCallLeavesTheFilesAsTheyWere PROPERTIES COST 15)
